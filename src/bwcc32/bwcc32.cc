// The custom-controls library that the program loads at start-up and registers with
// its resource module. The Qt kit draws every control itself, so registering has
// nothing to set up: the library exists so that the program finds it and starts
// without the "Error code: 0 loading BWCC32.DLL" alert.

#include <cstddef>
#include <cstdint>

extern "C" {

// BWCCRegister(hInst): registers the controls for a module; answers 1 (done) for any
// module handle but 0, which is no module.
__attribute__((visibility("default"))) int32_t BWCCRegister(int32_t hInst) { return hInst != 0 ? 1 : 0; }

// The library holds no resources of its own: the lookup of a resource library finds
// nothing here, so the program's own bitmaps serve while this is the resource module.
__attribute__((visibility("default"))) const unsigned char* RukalFindResource(const char*, const char*,
                                                                             size_t* size) {
  if (size) *size = 0;
  return nullptr;
}
}
