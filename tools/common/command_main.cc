// The main() of the developer tools (dbftool, sheettool, registertool): it runs the
// command named by the first argument. Runtime errors are printed and answered with Quit;
// an argument a command cannot use ends the run with its usage line and exit code 2.
#include <charconv>
#include <cmath>
#include <exception>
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

void printUsage(std::ostream& out) {
  out << "usage: " << toolName << " COMMAND ARGS...\n";
  for (const auto& [name, entry] : registry()) out << "  " << toolName << " " << entry.usage << '\n';
}
}  // namespace

Command::Command(std::string name, std::string usage, std::function<int(const Args&)> run) {
  registry()[std::move(name)] = Entry{std::move(usage), std::move(run)};
}

int usageError(const std::string& problem) { throw UsageError{problem}; }

long wholeArgument(const std::string& text, const std::string& what, long min, long max) {
  long value = 0;
  const char* end = text.data() + text.size();
  auto [at, ec] = std::from_chars(text.data(), end, value);
  bool digits = !text.empty() && text[0] >= '0' && text[0] <= '9';
  if (!digits || ec != std::errc() || at != end || value < min || value > max) {
    throw UsageError{what + " must be a whole number from " + std::to_string(min) + " to " + std::to_string(max) +
                     ", not \"" + text + "\""};
  }
  return value;
}

double numberArgument(const std::string& text, const std::string& what) {
  double value = 0;
  const char* begin = text.data() + (!text.empty() && text[0] == '+' ? 1 : 0);
  const char* end = text.data() + text.size();
  auto [at, ec] = std::from_chars(begin, end, value, std::chars_format::general);
  if (begin == end || ec != std::errc() || at != end || !std::isfinite(value)) {
    throw UsageError{what + " must be a number, not \"" + text + "\""};
  }
  return value;
}

}  // namespace rukal::tool

int main(int argc, char** argv) {
  using namespace rukal::tool;
  Args args(argv + 1, argv + argc);
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    printUsage(std::cout);
    return 0;
  }
  auto command = args.empty() ? registry().end() : registry().find(args[0]);
  if (command == registry().end()) {
    if (!args.empty()) std::cerr << toolName << ": no command " << args[0] << '\n';
    printUsage(std::cerr);
    return 2;
  }
  int code = 0;
  // A stop signal ends a command as Quit does: its tables are committed and closed.
  rukal::installTerminationSignals();
  try {
    code = command->second.run(Args(args.begin() + 1, args.end()));
  } catch (const UsageError& error) {
    std::cerr << toolName << " " << command->first << ": " << error.problem << '\n'
              << "usage: " << toolName << " " << command->second.usage << '\n';
    code = 2;
  } catch (const rukal::ProgramEnd& end) {
    code = end.exitCode == 0 ? 1 : end.exitCode;
  } catch (const std::exception& error) {
    std::cerr << toolName << " " << command->first << ": " << error.what() << '\n';
    code = 1;
  }
  // Whatever ended the command, every table it opened is closed and its header written.
  rukal::runProgramEnd();
  return code;
}
