// The desktop's "open" operation: a document, a web address or a workbook handed to
// the user's desktop (ShellExecute in the original). Tests install a recording double.
#pragma once

#include <string>
#include <vector>

namespace rukal {

class DesktopPort {
 public:
  virtual ~DesktopPort() = default;
  // Opens the target (a path or a URL) with the desktop's application for it. The
  // result is not examined by the program.
  virtual void open(const std::string& target) = 0;
};

// The port in force; the real one runs xdg-open.
DesktopPort& desktop();

// Installs a port; null restores the real one. Answers the one it replaces.
DesktopPort* setDesktopPort(DesktopPort* port);

// Starts a program with an argument vector through posix_spawn (never a shell) and
// does not wait for it; answers false when it could not be started.
bool spawnDetached(const std::vector<std::string>& argv);

}  // namespace rukal
