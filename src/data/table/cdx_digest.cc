#include "data/table/cdx_digest.h"

#include <cstring>

namespace rukal {

namespace {

// A strong 64-bit finaliser: every input bit reaches every output bit.
uint64_t mix(uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ull;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebull;
  x ^= x >> 31;
  return x;
}

uint64_t hashEntry(std::string_view key, uint32_t recno, uint64_t seed) {
  uint64_t h = mix(seed ^ (static_cast<uint64_t>(key.size()) << 32) ^ recno);
  size_t i = 0;
  for (; i + 8 <= key.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, key.data() + i, 8);
    h = mix(h ^ w) + 0x9e3779b97f4a7c15ull;
  }
  if (i < key.size()) {
    uint64_t w = 0;
    std::memcpy(&w, key.data() + i, key.size() - i);
    h = mix(h ^ w) + 0x9e3779b97f4a7c15ull;
  }
  return mix(h ^ (static_cast<uint64_t>(recno) << 17));
}

}  // namespace

void CdxDigest::add(std::string_view key, uint32_t recno) {
  ++count_;
  sumA_ += hashEntry(key, recno, 0x243f6a8885a308d3ull);
  sumB_ += hashEntry(key, recno, 0x13198a2e03707344ull);
}

}  // namespace rukal
