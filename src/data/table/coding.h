// Fixed-width integers as the files of this layer store them, one place for every byte
// order (as LevelDB's util/coding.h): little-endian in DBF headers and binary fields,
// CDX pages and journals; big-endian where the CDX format keeps an interior entry's
// record and child and its change counter, and in keys, whose bytes sort as their values.
#pragma once

#include <cstdint>
#include <string>

namespace rukal {

// Little-endian: `width` bytes (1 to 8) at p.
inline uint64_t decodeFixed(const uint8_t* p, int width) {
  uint64_t v = 0;
  for (int i = 0; i < width; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
  return v;
}
inline void encodeFixed(uint8_t* p, uint64_t v, int width) {
  for (int i = 0; i < width; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint16_t decodeFixed16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t decodeFixed32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
inline uint64_t decodeFixed64(const uint8_t* p) {
  return decodeFixed32(p) | static_cast<uint64_t>(decodeFixed32(p + 4)) << 32;
}
inline void encodeFixed16(uint8_t* p, uint16_t v) { encodeFixed(p, v, 2); }
inline void encodeFixed32(uint8_t* p, uint32_t v) { encodeFixed(p, v, 4); }
inline void encodeFixed64(uint8_t* p, uint64_t v) { encodeFixed(p, v, 8); }

// Big-endian.
inline uint32_t decodeBigEndian32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         p[3];
}
inline void encodeBigEndian32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}
// `bytes` (1 to 8) big-endian bytes of v appended to a key, and read back from one.
inline void appendBigEndian(std::string& out, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>(v >> (8 * i)));
}
inline uint64_t readBigEndian(const std::string& s, size_t at, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | static_cast<uint8_t>(s[at + i]);
  return v;
}

}  // namespace rukal
