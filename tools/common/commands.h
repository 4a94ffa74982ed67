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
// the tool's exit code.
struct Command {
  Command(std::string name, std::string usage, std::function<int(const Args&)> run);
};

// Prints the message on standard error and answers 2 (a usage error).
int usageError(const std::string& message);

}  // namespace rukal::tool
