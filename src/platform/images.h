// Image files of the tiles and of the company picker, and the bitmaps of the resource
// module: BMP read here, PNG (and the other formats) through the FreeImage library,
// loaded at run time as the original loaded freeimage.dll.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rukal {

// A decoded picture: rows from the top, each pixel 0xAARRGGBB.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;

  uint32_t pixel(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// The largest width or height accepted, so that a damaged header cannot ask for an
// absurd amount of memory.
inline constexpr int kMaxImageSide = 16384;

// Decodes a BMP file's bytes: 1, 4, 8, 16, 24 and 32 bits per pixel, uncompressed or
// with bit-field masks, bottom-up or top-down. Null for anything else or a damaged file.
std::optional<Image> decodeBmp(std::string_view bytes);

// True when the bytes start like a BMP file ("BM").
bool looksLikeBmp(std::string_view bytes);

// How reading an image file ended.
enum class ImageStatus { Loaded, Missing, NoLibrary, Unreadable };

struct ImageResult {
  ImageStatus status = ImageStatus::Missing;
  Image image;
};

// Decodes a file's bytes: a BMP here, anything else through FreeImage. When the
// library cannot be loaded, the alert "Cannot load FreeImage.dll" is shown (at every
// attempt) and the status is NoLibrary.
ImageResult decodeImage(std::string_view bytes);

// Reads an image file (found exactly or without regard to case): Missing, without a
// message, when there is no such file; otherwise as decodeImage.
ImageResult readImageFile(const std::string& path);

// The name under which the image library is loaded: "libfreeimage.so.3" unless a
// test replaces it; an empty name restores it.
void setImageLibraryName(const std::string& name);

}  // namespace rukal
