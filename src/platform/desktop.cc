#include "platform/desktop.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace rukal {
namespace {

class XdgOpen : public DesktopPort {
 public:
  void open(const std::string& target) override { spawnDetached({"xdg-open", target}); }
};

XdgOpen xdgOpen;
DesktopPort* current = &xdgOpen;

}  // namespace

DesktopPort& desktop() { return *current; }

DesktopPort* setDesktopPort(DesktopPort* port) {
  DesktopPort* old = current == &xdgOpen ? nullptr : current;
  current = port ? port : &xdgOpen;
  return old;
}

bool spawnDetached(const std::vector<std::string>& argv) {
  if (argv.empty()) return false;
  // Children that finish are reaped by the system: the program never waits for them.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_DFL;
  ignore.sa_flags = SA_NOCLDWAIT;
  sigaction(SIGCHLD, &ignore, nullptr);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  return posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) == 0;
}

}  // namespace rukal
