// The run-time error handler on the screen: a modal dialog with the error's message
// line, the chain of calls, and the choices the error allows. Its report button opens
// error.log, which the runtime wrote before asking.
#pragma once

#include "runtime/error.h"

namespace rukal::kit {

class ErrorDialog : public ErrorHandler {
 public:
  // Shows the dialog and answers the user's choice; closing it is Quit.
  ErrorChoice handle(const RuntimeError& error, const std::vector<std::string>& calls) override;
};

// The title of the dialog and the texts of its buttons, for the user's eyes (and tests).
inline constexpr const char* kErrorTitle = "Application error";
inline constexpr const char* kRetryText = "Retry";
inline constexpr const char* kQuitText = "Quit";
inline constexpr const char* kDefaultText = "Default";
inline constexpr const char* kReportText = "See error.log";

}  // namespace rukal::kit
