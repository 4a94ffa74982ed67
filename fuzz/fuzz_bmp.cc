// Decodes any bytes as a BMP file: a damaged file gives no image, never a crash, a
// read past the bytes or an allocation the file cannot fill.
#include <cstdint>
#include <string_view>

#include "platform/images.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto image = rukal::decodeBmp(std::string_view(reinterpret_cast<const char*>(data), size));
  if (image && image->pixels.size() != static_cast<size_t>(image->width) * image->height) __builtin_trap();
  return 0;
}
