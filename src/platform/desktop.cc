#include "platform/desktop.h"

#include <errno.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "runtime/busy.h"

extern char** environ;

namespace rukal {
namespace {

// How long the program waits for the opener's answer on a document.
constexpr std::chrono::seconds kOpenerAnswer(3);

// Programs started and not waited for, collected once they have ended.
std::vector<pid_t> started;

void collectEnded() {
  std::vector<pid_t> running;
  for (pid_t pid : started) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == 0) running.push_back(pid);
  }
  started.swap(running);
}

// Starts argv; answers 0 with the child's pid, or the error of the start.
int spawn(const std::vector<std::string>& argv, pid_t& pid) {
  if (argv.empty()) return EINVAL;
  collectEnded();
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  return posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
}

class XdgOpen : public DesktopPort {
 public:
  void open(const std::string& target) override { spawnDetached({"xdg-open", target}); }

  OpenResult openDocument(const std::string& path) override {
    pid_t pid = 0;
    if (int error = spawn({"xdg-open", path}, pid); error != 0)
      return error == ENOENT ? OpenResult::NoOpener : OpenResult::Failed;
    LongWork work;
    const auto deadline = std::chrono::steady_clock::now() + kOpenerAnswer;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      pid_t ended = ::waitpid(pid, &status, WNOHANG);
      if (ended < 0 && errno == EINTR) continue;
      if (ended == pid) {
        if (!WIFEXITED(status)) return OpenResult::Failed;
        switch (WEXITSTATUS(status)) {
          case 0: return OpenResult::Opened;
          case kOpenerNoApplication: return OpenResult::NoApplication;
          case 127: return OpenResult::NoOpener;  // a start that found no program to run
          default: return OpenResult::Failed;
        }
      }
      if (ended < 0) return OpenResult::Failed;
      work.step();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Still running: it runs the application, which has the document.
    started.push_back(pid);
    return OpenResult::Opened;
  }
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
  pid_t pid = 0;
  if (spawn(argv, pid) != 0) return false;
  started.push_back(pid);
  return true;
}

}  // namespace rukal
