// Outside libraries loaded at run time by their bare names, as the program loads its
// custom-controls library BWCC32.DLL and its resource library pavlin2.DLL, and the
// resource module through which the kit finds bitmaps by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace rukal {

// A module handle as the program passes it around: a number. 0 is a failed load;
// every loaded library gets a number above 32, as the program's checks expect.
using ModuleHandle = int32_t;

// The program's own module: the resource module when no resource library is loaded.
inline constexpr ModuleHandle kProgramModule = 0x00400000;

// LoadLibrary(name): loads a library by its bare name, looked for (exactly, else
// without regard to case) in the program's folder, then in the working folder, then
// through the system's own search. Answers its handle, 0 when it cannot be loaded.
// Loading a library that is loaded already answers the same handle and counts one
// more use of it.
ModuleHandle LoadLibrary(const std::string& name);

// FreeLibrary(handle): drops one use; the last one unloads the library. Unknown
// handles (0, the program's own module) are passed over.
void FreeLibrary(ModuleHandle handle);

// The address of an entry of a loaded library by name; null when the handle is not a
// loaded library or the library has no such entry.
void* libraryEntry(ModuleHandle handle, const std::string& name);

// The file that a loaded library was found in ("" for an unknown handle).
std::string libraryPath(ModuleHandle handle);

// SETRESOURCES(name): loads the library and makes it the resource module, 0 (none)
// when it cannot be loaded. A library made the resource module stays loaded until the
// program ends, also when another one takes its place. Answers the new handle.
ModuleHandle SETRESOURCES(const std::string& name);

// GETRESOURCES(): the resource module, the program's own module when there is none.
ModuleHandle GETRESOURCES();

// Forgets the resource module (for tests); the libraries stay loaded.
void resetResources();

// The one entry that a resource library exports: it finds a resource by type
// ("RCDATA" for the raw bytes of an image file, "BITMAP" for a bitmap file) and by
// name, given in capitals; answers its bytes and sets *size, or null when it has none.
// The bytes stay valid while the library is loaded.
inline constexpr const char* kResourceEntry = "RukalFindResource";
using ResourceLookup = const unsigned char* (*)(const char* type, const char* name, size_t* size);

}  // namespace rukal
