// The program's run-time error report: the error record every layer raises, the
// replaceable handler that answers it, and the trail of calls shown with it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace rukal {

// One run-time error as the user sees it in the error dialog and in error.log.
struct RuntimeError {
  std::string subsystem;    // "DBFNTX", "DBFCDX", "BASE", "DBCMD", "WINOLE", "TOleAuto"
  int subcode = 0;          // 1001, 1004, 1007, -1, ...
  std::string description;  // "Open error", "Data width error", ...
  std::string operation;    // the file name, or the field, alias or operation named; may be empty
  int osCode = 0;           // DOS error code, 0 when the error carries none
  bool canRetry = false;
  bool canDefault = false;
  std::string detail;       // what was found, for error.log ("order RUT: ..."); may be empty

  // "Error DBFNTX/1004  Create error: compraxls.dbf", or with "(DOS Error 32) " in front.
  std::string messageLine() const;
};

// What the user chose in the error dialog.
enum class ErrorChoice { Retry, Default, Quit };

// The GUI's error dialog, or a test's scripted double. It is asked only after
// error.log has been written; the runtime enforces the rules that follow the answer.
class ErrorHandler {
 public:
  virtual ~ErrorHandler() = default;
  // Shows the error and its chain of calls; answers the user's choice. An answer the
  // error does not allow (Retry or Default) is taken as Quit.
  virtual ErrorChoice handle(const RuntimeError& error, const std::vector<std::string>& calls) = 0;
};

// Installs the handler in force; answers the one it replaces. Null restores the
// default handler, which prints the message line on standard error and answers Quit.
ErrorHandler* setErrorHandler(ErrorHandler* handler);

// Raises a run-time error: writes error.log in the current folder, asks the handler
// and answers Retry or Default for the caller to act on. Quit, closing the dialog,
// Retry while no message loop runs, and an error raised while the handler is busy end
// the program (ProgramEnd is thrown); this function then never returns.
ErrorChoice raiseError(const RuntimeError& error);

// Writes error.log for an error that nobody is asked about (the program is ending).
void logError(const RuntimeError& error);

// Marks the life of the main window's message loop; Retry ends the program outside it.
void setMessageLoopRunning(bool running);
bool messageLoopRunning();

// One entry of the chain of calls, kept for the life of the object (the operation's
// name, as the program calls it: "I_COMPRA", "RUTAFILES", "DBUSEAREA").
class CallFrame {
 public:
  explicit CallFrame(std::string name);
  ~CallFrame();
  CallFrame(const CallFrame&) = delete;
  CallFrame& operator=(const CallFrame&) = delete;
};

// The chain of calls, innermost first, as error.log and the dialog list it.
std::vector<std::string> callChain();

// Sections of error.log that come from other layers (the open tables, the program's
// variables): each reporter answers a titled block of text. Answers a token for removal.
int addStateReporter(std::string title, std::function<std::string()> reporter);
void removeStateReporter(int token);

// The text of error.log for this error, as written.
std::string errorReport(const RuntimeError& error);

}  // namespace rukal
