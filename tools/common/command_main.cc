// The main() of the developer tools (dbftool, sheettool, registertool): it runs the
// command named by the first argument. Runtime errors are printed and answered with Quit.
#include <iostream>
#include <map>

#include "commands.h"
#include "runtime/program.h"
#include "runtime/termination.h"

namespace rukal::tool {
namespace {
struct Entry {
  std::string usage;
  std::function<int(const Args&)> run;
};
std::map<std::string, Entry>& registry() {
  static std::map<std::string, Entry> r;
  return r;
}
}  // namespace

Command::Command(std::string name, std::string usage, std::function<int(const Args&)> run) {
  registry()[std::move(name)] = Entry{std::move(usage), std::move(run)};
}

int usageError(const std::string& message) {
  std::cerr << std::string(toolName) + ": " << message << '\n';
  return 2;
}

}  // namespace rukal::tool

int main(int argc, char** argv) {
  using namespace rukal::tool;
  Args args(argv + 1, argv + argc);
  if (args.empty() || registry().find(args[0]) == registry().end()) {
    std::cerr << "usage: " << toolName << " COMMAND ARGS...\n";
    for (const auto& [name, entry] : registry()) std::cerr << "  " << toolName << " " << entry.usage << '\n';
    return 2;
  }
  int code = 0;
  // A stop signal ends a command as Quit does: its tables are committed and closed.
  rukal::installTerminationSignals();
  try {
    code = registry()[args[0]].run(Args(args.begin() + 1, args.end()));
  } catch (const rukal::ProgramEnd& end) {
    code = end.exitCode == 0 ? 1 : end.exitCode;
  }
  rukal::runProgramEnd();
  return code;
}
