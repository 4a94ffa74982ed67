// BWCCREGISTER: registers the custom controls of BWCC32.DLL for a module, as start-up
// does for the current resource module.
#pragma once

#include <optional>

#include "platform/libraries.h"

namespace rukal {

// The library's name, as it is loaded by its bare name.
inline constexpr const char* kCustomControlsLibrary = "BWCC32.DLL";

// BWCCREGISTER(hInst): loads BWCC32.DLL, calls its entry BWCCRegister with the module
// handle and releases the library once; answers the entry's result, or nothing when
// the entry is missing. When the library does not load, the alert "Error code: 0
// loading BWCC32.DLL" (the handle in decimal) and nothing.
std::optional<double> BWCCREGISTER(ModuleHandle hInst);

}  // namespace rukal
