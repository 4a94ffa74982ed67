// The desktop's "open" operation: a document, a web address or a workbook handed to
// the user's desktop (ShellExecute in the original). Tests install a recording double.
#pragma once

#include <string>
#include <vector>

namespace rukal {

// How the desktop took a document that it was asked to open.
enum class OpenResult {
  Opened,         // handed to an application (or still being handed over)
  NoOpener,       // the desktop's opener (xdg-open) is not installed
  NoApplication,  // the desktop has no application for the document
  Failed,         // the opener failed otherwise
};

class DesktopPort {
 public:
  virtual ~DesktopPort() = default;
  // Opens the target (a path or a URL) with the desktop's application for it. The
  // result is not examined by the program.
  virtual void open(const std::string& target) = 0;
  // Opens a document and answers how the desktop took it. The real port waits for the
  // opener's answer a few seconds at most (the windows keep painting): an opener that
  // runs the application itself answers only when that ends, and is taken as Opened.
  // This default opens and answers Opened.
  virtual OpenResult openDocument(const std::string& path) {
    open(path);
    return OpenResult::Opened;
  }
};

// The port in force; the real one runs xdg-open.
DesktopPort& desktop();

// Installs a port; null restores the real one. Answers the one it replaces.
DesktopPort* setDesktopPort(DesktopPort* port);

// Starts a program with an argument vector through posix_spawn (never a shell) and
// does not wait for it; answers false when it could not be started. Its end is
// collected at a later start.
bool spawnDetached(const std::vector<std::string>& argv);

// xdg-open's exit status for "no application can open it" (its "operation impossible").
inline constexpr int kOpenerNoApplication = 3;

}  // namespace rukal
