#include "data/table/cdx_digest.h"

#include <cstring>

#include "data/table/coding.h"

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

}  // namespace

void CdxDigest::add(std::string_view key, uint32_t recno) {
  // Two hashes of the entry under different seeds, in one pass over the key: each
  // 8-byte word is folded into both by a multiply (with an xor in one, an add in the
  // other), and each ends in the finaliser.
  uint64_t a = 0x243f6a8885a308d3ull ^ (static_cast<uint64_t>(key.size()) << 32) ^ recno;
  uint64_t b = 0x13198a2e03707344ull + (static_cast<uint64_t>(recno) << 17) + key.size();
  size_t n = key.size(), i = 0;
  const char* p = key.data();
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    a = (a ^ w) * 0x9e3779b97f4a7c15ull;
    b = (b + w) * 0xc2b2ae3d27d4eb4full;
  }
  if (i < n) {
    uint64_t w = decodeFixed(reinterpret_cast<const uint8_t*>(p + i), static_cast<int>(n - i));
    a = (a ^ w) * 0x9e3779b97f4a7c15ull;
    b = (b + w) * 0xc2b2ae3d27d4eb4full;
  }
  ++count_;
  sumA_ += mix(a);
  sumB_ += mix(b ^ 0xa4093822299f31d0ull);
}

}  // namespace rukal
