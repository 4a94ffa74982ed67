#include "shell/bwccregister.h"

#include <cstdlib>
#include <string>

#include "runtime/alert.h"
#include "runtime/error.h"

namespace rukal {

std::optional<double> BWCCREGISTER(ModuleHandle hInst) {
  CallFrame frame("BWCCREGISTER");
  ModuleHandle library = LoadLibrary(kCustomControlsLibrary);
  // A handle above 32 is a library that loaded; a failed load answers 0.
  if (std::abs(static_cast<long>(library)) > 32) {
    // The entry takes one 32-bit integer and answers one (stdcall on Windows; the
    // Linux stand-in uses the C convention, the only one there).
    using Entry = int32_t (*)(int32_t);
    auto entry = reinterpret_cast<Entry>(libraryEntry(library, "BWCCRegister"));
    std::optional<double> result;
    if (entry) result = entry(hInst);
    FreeLibrary(library);
    return result;
  }
  MSGALERT("Error code: " + std::to_string(library) + " loading " + kCustomControlsLibrary);
  return std::nullopt;
}

}  // namespace rukal
