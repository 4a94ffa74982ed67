#include "platform/images.h"

#include <fstream>
#include <sstream>

#include "platform/files.h"
#include "platform/libraries.h"
#include "runtime/alert.h"

namespace rukal {
namespace {

uint32_t le16(std::string_view b, size_t at) {
  return static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8;
}
uint32_t le32(std::string_view b, size_t at) {
  return le16(b, at) | le16(b, at + 2) << 16;
}

// One colour channel described by a bit mask, widened to 8 bits.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  int bits = 0;

  explicit Channel(uint32_t m = 0) : mask(m) {
    if (!mask) return;
    while (!((mask >> shift) & 1)) ++shift;
    while (bits + shift < 32 && ((mask >> (shift + bits)) & 1)) ++bits;
  }
  uint32_t value(uint32_t raw, uint32_t missing) const {
    if (!mask) return missing;
    uint32_t v = (raw & mask) >> shift;
    if (bits >= 8) return v >> (bits - 8);
    // Repeat the bits so that the largest value becomes 255.
    uint32_t out = 0;
    for (int filled = 0; filled < 8; filled += bits) out = (out << bits) | v;
    return out >> ((8 + bits - 1) / bits * bits - 8);
  }
};

constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitfields = 3;
constexpr uint32_t kBiAlphaBitfields = 6;

std::string imageLibraryName = "libfreeimage.so.3";

// The entries of FreeImage that decoding uses (its Linux build uses the C calling
// convention). Kept once the library has loaded.
struct FreeImageApi {
  using OpenMemory = void* (*)(unsigned char*, uint32_t);
  using CloseMemory = void (*)(void*);
  using GetFileTypeFromMemory = int (*)(void*, int);
  using LoadFromMemory = void* (*)(int, void*, int);
  using ConvertTo32Bits = void* (*)(void*);
  using Unload = void (*)(void*);
  using Dimension = unsigned (*)(void*);
  using GetBits = unsigned char* (*)(void*);

  OpenMemory openMemory = nullptr;
  CloseMemory closeMemory = nullptr;
  GetFileTypeFromMemory fileType = nullptr;
  LoadFromMemory load = nullptr;
  ConvertTo32Bits to32 = nullptr;
  Unload unload = nullptr;
  Dimension width = nullptr, height = nullptr, pitch = nullptr;
  GetBits bits = nullptr;
  ModuleHandle module = 0;
};

FreeImageApi freeImage;

template <typename F>
bool entry(ModuleHandle module, const char* name, F& out) {
  out = reinterpret_cast<F>(libraryEntry(module, name));
  return out != nullptr;
}

// Loads the library on first need; false (and the library released) when it or one
// of its entries is missing.
bool loadFreeImage() {
  if (freeImage.module) return true;
  ModuleHandle module = LoadLibrary(imageLibraryName);
  if (!module) return false;
  FreeImageApi api;
  bool ok = entry(module, "FreeImage_OpenMemory", api.openMemory) &&
            entry(module, "FreeImage_CloseMemory", api.closeMemory) &&
            entry(module, "FreeImage_GetFileTypeFromMemory", api.fileType) &&
            entry(module, "FreeImage_LoadFromMemory", api.load) &&
            entry(module, "FreeImage_ConvertTo32Bits", api.to32) && entry(module, "FreeImage_Unload", api.unload) &&
            entry(module, "FreeImage_GetWidth", api.width) && entry(module, "FreeImage_GetHeight", api.height) &&
            entry(module, "FreeImage_GetPitch", api.pitch) && entry(module, "FreeImage_GetBits", api.bits);
  if (!ok) {
    FreeLibrary(module);
    return false;
  }
  api.module = module;
  freeImage = api;
  return true;
}

std::optional<Image> decodeWithFreeImage(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > UINT32_MAX) return std::nullopt;
  // FreeImage reads the memory stream only; the cast drops const for its signature.
  std::string copy(bytes);
  void* stream = freeImage.openMemory(reinterpret_cast<unsigned char*>(copy.data()),
                                      static_cast<uint32_t>(copy.size()));
  if (!stream) return std::nullopt;
  std::optional<Image> result;
  int format = freeImage.fileType(stream, 0);
  void* dib = format >= 0 ? freeImage.load(format, stream, 0) : nullptr;
  void* dib32 = dib ? freeImage.to32(dib) : nullptr;
  if (dib32) {
    unsigned w = freeImage.width(dib32), h = freeImage.height(dib32), pitch = freeImage.pitch(dib32);
    const unsigned char* bits = freeImage.bits(dib32);
    if (bits && w > 0 && h > 0 && w <= kMaxImageSide && h <= kMaxImageSide && pitch >= w * 4) {
      Image image;
      image.width = static_cast<int>(w);
      image.height = static_cast<int>(h);
      image.pixels.resize(static_cast<size_t>(w) * h);
      // FreeImage keeps rows from the bottom, each pixel as blue, green, red, alpha.
      for (unsigned y = 0; y < h; ++y) {
        const unsigned char* row = bits + static_cast<size_t>(h - 1 - y) * pitch;
        for (unsigned x = 0; x < w; ++x) {
          const unsigned char* p = row + x * 4;
          image.pixels[static_cast<size_t>(y) * w + x] =
              static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[2]) << 16 |
              static_cast<uint32_t>(p[1]) << 8 | p[0];
        }
      }
      result = std::move(image);
    }
  }
  if (dib32 && dib32 != dib) freeImage.unload(dib32);
  if (dib) freeImage.unload(dib);
  freeImage.closeMemory(stream);
  return result;
}

}  // namespace

bool looksLikeBmp(std::string_view bytes) { return bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M'; }

std::optional<Image> decodeBmp(std::string_view b) {
  if (b.size() < 26 || !looksLikeBmp(b)) return std::nullopt;
  uint32_t dataOffset = le32(b, 10);
  uint32_t headerSize = le32(b, 14);
  int64_t width, height;
  uint32_t bpp, compression = kBiRgb, colorsUsed = 0;
  size_t paletteEntry = 4;
  uint32_t masks[4] = {0, 0, 0, 0};
  if (headerSize == 12) {  // the old OS/2 core header
    width = le16(b, 18);
    height = static_cast<int16_t>(le16(b, 20));
    bpp = le16(b, 24);
    paletteEntry = 3;
  } else if (headerSize >= 40 && b.size() >= 14 + size_t{40}) {
    width = static_cast<int32_t>(le32(b, 18));
    height = static_cast<int32_t>(le32(b, 22));
    bpp = le16(b, 28);
    compression = le32(b, 30);
    colorsUsed = le32(b, 46);
  } else {
    return std::nullopt;
  }
  if (b.size() < 14 + size_t{headerSize}) return std::nullopt;
  bool topDown = height < 0;
  if (topDown) height = -height;
  if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide) return std::nullopt;
  size_t afterHeader = 14 + size_t{headerSize};
  if (compression == kBiBitfields || compression == kBiAlphaBitfields) {
    if (bpp != 16 && bpp != 32) return std::nullopt;
    int count = compression == kBiAlphaBitfields ? 4 : 3;
    // The masks follow a 40-byte header, or lie inside a larger one.
    size_t at = headerSize == 40 ? afterHeader : 54;
    if (b.size() < at + 4 * count) return std::nullopt;
    for (int i = 0; i < count; ++i) masks[i] = le32(b, at + 4 * i);
    if (headerSize >= 56 && compression == kBiBitfields) masks[3] = le32(b, 66);
    if (headerSize == 40) afterHeader += 4 * count;
  } else if (compression != kBiRgb) {
    return std::nullopt;  // run-length and embedded JPEG/PNG bitmaps are not read
  } else if (bpp == 16) {
    masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
  }
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return std::nullopt;

  std::vector<uint32_t> palette;
  if (bpp <= 8) {
    size_t count = colorsUsed ? colorsUsed : size_t{1} << bpp;
    if (count > 256) return std::nullopt;
    if (b.size() < afterHeader + count * paletteEntry) return std::nullopt;
    for (size_t i = 0; i < count; ++i) {
      size_t at = afterHeader + i * paletteEntry;
      palette.push_back(0xFF000000u | static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
                        static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
                        static_cast<unsigned char>(b[at]));
    }
  }

  size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
  size_t stride = (w * bpp + 31) / 32 * 4;
  if (dataOffset > b.size() || (b.size() - dataOffset) / stride < h) return std::nullopt;

  Channel red(masks[0]), green(masks[1]), blue(masks[2]), alpha(masks[3]);
  Image image;
  image.width = static_cast<int>(w);
  image.height = static_cast<int>(h);
  image.pixels.resize(w * h);
  for (size_t row = 0; row < h; ++row) {
    size_t y = topDown ? row : h - 1 - row;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(b.data()) + dataOffset + row * stride;
    uint32_t* out = &image.pixels[y * w];
    for (size_t x = 0; x < w; ++x) {
      uint32_t argb;
      if (bpp <= 8) {
        unsigned index = (p[x * bpp / 8] >> (8 - bpp - (x * bpp) % 8)) & ((1u << bpp) - 1);
        if (index >= palette.size()) return std::nullopt;
        argb = palette[index];
      } else if (bpp == 24 || (bpp == 32 && compression == kBiRgb)) {
        const unsigned char* q = p + x * (bpp / 8);
        argb = 0xFF000000u | static_cast<uint32_t>(q[2]) << 16 | static_cast<uint32_t>(q[1]) << 8 | q[0];
      } else {
        uint32_t raw = bpp == 16 ? le16(b, dataOffset + row * stride + x * 2)
                                 : le32(b, dataOffset + row * stride + x * 4);
        argb = alpha.value(raw, 255) << 24 | red.value(raw, 0) << 16 | green.value(raw, 0) << 8 |
               blue.value(raw, 0);
      }
      out[x] = argb;
    }
  }
  return image;
}

ImageResult decodeImage(std::string_view bytes) {
  ImageResult result;
  std::optional<Image> image;
  if (looksLikeBmp(bytes)) {
    image = decodeBmp(bytes);
  } else {
    if (!loadFreeImage()) {
      MSGALERT("Cannot load FreeImage.dll");
      result.status = ImageStatus::NoLibrary;
      return result;
    }
    image = decodeWithFreeImage(bytes);
  }
  if (!image) {
    result.status = ImageStatus::Unreadable;
    return result;
  }
  result.status = ImageStatus::Loaded;
  result.image = std::move(*image);
  return result;
}

ImageResult readImageFile(const std::string& path) {
  if (!fileExists(path)) return ImageResult{};
  std::ifstream in(resolveFile(path), std::ios::binary);
  if (!in) return ImageResult{ImageStatus::Unreadable, {}};
  std::stringstream content;
  content << in.rdbuf();
  return decodeImage(content.str());
}

void setImageLibraryName(const std::string& name) {
  imageLibraryName = name.empty() ? "libfreeimage.so.3" : name;
  if (freeImage.module) FreeLibrary(freeImage.module);
  freeImage = FreeImageApi{};
}

}  // namespace rukal
