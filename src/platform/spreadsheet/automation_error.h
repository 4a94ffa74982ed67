// The errors of the spreadsheet automation, as the program's error report shows them:
// "WINOLE" for a refused call or property, "TOleAuto" for an object that cannot be
// made. None of them allows Retry or Default, so each one ends the program.
#pragma once

#include <string>

namespace rukal {

constexpr int kOleCallFailed = 1007;   // a method call or a property read was refused
constexpr int kOleWriteFailed = 1006;  // a property assignment was refused

// Raises "WINOLE" 1007 with the component's text for the named call; never returns.
[[noreturn]] void oleCallError(const std::string& text, const std::string& operation);

// Raises "WINOLE" 1006 with the component's text for the named property; never returns.
[[noreturn]] void oleWriteError(const std::string& text, const std::string& operation);

// Raises "TOleAuto" -1 naming the automation status for the ProgID; never returns.
[[noreturn]] void oleCreateError(const std::string& status, const std::string& progId);

// A workbook file that cannot be read, carried from the readers up to the call that
// reads it, where it becomes a "WINOLE" error.
struct WorkbookFault {
  std::string text;
};

// Throws a WorkbookFault with the text.
[[noreturn]] void workbookFault(const std::string& text);

}  // namespace rukal
