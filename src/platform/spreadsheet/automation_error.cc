#include "platform/spreadsheet/automation_error.h"

#include "runtime/error.h"
#include "runtime/program.h"

namespace rukal {
namespace {

[[noreturn]] void raise(const RuntimeError& error) {
  raiseError(error);
  // Neither Retry nor Default is allowed, so the report never answers; end anyway.
  endProgram(1);
}

}  // namespace

void oleCallError(const std::string& text, const std::string& operation) {
  raise(RuntimeError{"WINOLE", kOleCallFailed, text, operation, 0, false, false});
}

void oleWriteError(const std::string& text, const std::string& operation) {
  raise(RuntimeError{"WINOLE", kOleWriteFailed, text, operation, 0, false, false});
}

void oleCreateError(const std::string& status, const std::string& progId) {
  raise(RuntimeError{"TOleAuto", -1, status, progId, 0, false, false});
}

void workbookFault(const std::string& text) { throw WorkbookFault{text}; }

}  // namespace rukal
