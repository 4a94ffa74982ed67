// The commands of a developer tool. Each source file of a tool registers its own commands with a
// static Command object, so that groups of commands live apart.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace rukal::tool {

using Args = std::vector<std::string>;

// The tool's name, for messages; each tool defines it once.
extern const char* const toolName;

// A command: its name (the first argument), a usage line, and what it does; it answers
// the tool's exit code: 0 done, 1 failed (a file missing, in use or damaged).
struct Command {
  Command(std::string name, std::string usage, std::function<int(const Args&)> run);
};

// An argument the command cannot use (their number, a word it does not know, a number
// that is none or out of range, a record, field or order the table lacks). The tools'
// main prints the problem and the command's usage line and exits with 2.
struct UsageError {
  std::string problem;
};

// Throws a UsageError; declared as answering the exit code so that commands can
// `return usageError(...)`.
[[noreturn]] int usageError(const std::string& problem);

// A whole number between min and max written in decimal digits alone; a UsageError
// naming `what` otherwise.
long wholeArgument(const std::string& text, const std::string& what, long min, long max);

// A number in decimal notation (sign, digits, point, exponent), finite, the whole text;
// a UsageError naming `what` otherwise.
double numberArgument(const std::string& text, const std::string& what);

}  // namespace rukal::tool
