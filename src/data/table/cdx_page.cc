#include "data/table/cdx_page.h"

#include <algorithm>
#include <cassert>
#include <bit>
#include <cstring>

#include "data/table/coding.h"
#include "data/table/key_encode.h"

namespace rukal {

// The word-wise key comparisons below find the first byte that differs from the
// machine's byte order, which must be little-endian.
static_assert(std::endian::native == std::endian::little);

namespace {

constexpr int kLeafHeader = 24;
constexpr int kInteriorHeader = 12;
constexpr int kLeafSpace = kCdxPage - kLeafHeader;  // 488 bytes for entries and keys

int bitsFor(uint32_t v) {
  int bits = 0;
  while (v) {
    ++bits;
    v >>= 1;
  }
  return bits;
}

}  // namespace

uint16_t cdxKeyCount(const uint8_t* page) { return decodeFixed16(page + 2); }

int compareEntry(std::string_view ka, uint32_t ra, std::string_view kb, uint32_t rb) {
  size_t n = std::min(ka.size(), kb.size());
  int c = n == 0 ? 0 : std::memcmp(ka.data(), kb.data(), n);
  if (c != 0) return c < 0 ? -1 : 1;
  if (ka.size() != kb.size()) return ka.size() < kb.size() ? -1 : 1;
  return ra < rb ? -1 : ra > rb ? 1 : 0;
}

CdxNode::CdxNode(int keyLength, uint16_t nodeFlags)
    : flags(nodeFlags), keyLength_(static_cast<uint16_t>(keyLength)), interior_((nodeFlags & kCdxLeaf) == 0) {}

CdxNode::CdxNode(const CdxNode& other)
    : flags(other.flags),
      left(other.left),
      right(other.right),
      keyBytes(other.keyBytes),
      maxRec(other.maxRec),
      keyLength_(other.keyLength_),
      interior_(other.interior_) {
  assign(other, 0, other.count_);
  keyBytes = other.keyBytes;
}

CdxNode& CdxNode::operator=(const CdxNode& other) {
  if (this == &other) return *this;
  flags = other.flags;
  left = other.left;
  right = other.right;
  keyLength_ = other.keyLength_;
  interior_ = other.interior_;
  count_ = 0;
  capacity_ = 0;
  data_.reset();
  assign(other, 0, other.count_);
  keyBytes = other.keyBytes;
  maxRec = other.maxRec;
  return *this;
}

void CdxNode::grow(size_t want) {
  if (want <= capacity_) return;
  size_t cap = std::max<size_t>({want, 8, static_cast<size_t>(capacity_) + capacity_ / 2});
  cap = std::min<size_t>(cap, 0xFFFF);
  size_t words = cap * (interior_ ? 2 : 1) + (cap * keyLength_ + 3) / 4;
  std::unique_ptr<uint32_t[]> data(new uint32_t[words]);
  if (count_ > 0) {
    std::memcpy(data.get(), data_.get(), count_ * sizeof(uint32_t));
    if (interior_) std::memcpy(data.get() + cap, data_.get() + capacity_, count_ * sizeof(uint32_t));
    std::memcpy(reinterpret_cast<char*>(data.get() + cap * (interior_ ? 2 : 1)), keys(),
                static_cast<size_t>(count_) * keyLength_);
  }
  data_ = std::move(data);
  capacity_ = static_cast<uint16_t>(cap);
}

int CdxNode::compare(size_t i, std::string_view key, uint32_t recno) const {
  return compareEntry(this->key(i), data_[i], key, recno);
}

namespace {

// Compares n bytes as memcmp does; keys of eight bytes or more are mostly told apart by
// their first eight, compared as one big-endian number.
// The first bytes of two keys, as many as a Word holds, compared as big-endian numbers.
template <typename Word>
inline int compareLead(const char* a, const char* b) {
  Word x, y;
  std::memcpy(&x, a, sizeof x);
  std::memcpy(&y, b, sizeof y);
  if (x == y) return 0;
  if constexpr (sizeof(Word) == 8) return __builtin_bswap64(x) < __builtin_bswap64(y) ? -1 : 1;
  else return __builtin_bswap32(x) < __builtin_bswap32(y) ? -1 : 1;
}

int compareKeyBytes(const char* a, const char* b, size_t n) {
  if (n >= 8) {
    if (int c = compareLead<uint64_t>(a, b)) return c;
    return n == 8 ? 0 : std::memcmp(a + 8, b + 8, n - 8);
  }
  if (n >= 4) {
    if (int c = compareLead<uint32_t>(a, b)) return c;
    return n == 4 ? 0 : std::memcmp(a + 4, b + 4, n - 4);
  }
  return n == 0 ? 0 : std::memcmp(a, b, n);
}

}  // namespace

size_t CdxNode::lowerBound(std::string_view key, uint32_t recno, size_t end) const {
  size_t lo = 0, hi = std::min<size_t>(end, count_);
  const char* k = keys();
  size_t kl = keyLength_;
  if (key.size() == kl) {
    // The usual case: a whole key, compared in place. A node just reached is often in
    // none of the processor's caches: every line of its keys is asked for at once, so
    // that the search waits on memory once rather than at each step.
    for (size_t at = 0; at < hi * kl; at += 64) __builtin_prefetch(k + at);
    while (lo < hi) {
      size_t mid = (lo + hi) / 2;
      int c = compareKeyBytes(k + mid * kl, key.data(), kl);
      if (c < 0 || (c == 0 && data_[mid] < recno)) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (compare(mid, key, recno) < 0) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

void CdxNode::set(size_t i, std::string_view key, uint32_t recno) {
  keyBytes = -1;
  std::memcpy(keys() + i * keyLength_, key.data(), std::min<size_t>(key.size(), keyLength_));
  data_[i] = recno;
}

void CdxNode::insert(size_t i, std::string_view key, uint32_t recno, uint32_t child) {
  grow(static_cast<size_t>(count_) + 1);
  size_t tail = count_ - i;
  std::memmove(data_.get() + i + 1, data_.get() + i, tail * sizeof(uint32_t));
  if (interior_) std::memmove(data_.get() + capacity_ + i + 1, data_.get() + capacity_ + i, tail * sizeof(uint32_t));
  char* k = keys();
  std::memmove(k + (i + 1) * keyLength_, k + i * keyLength_, tail * keyLength_);
  ++count_;
  set(i, key, recno);
  setChild(i, child);
}

void CdxNode::erase(size_t i) {
  size_t tail = count_ - i - 1;
  std::memmove(data_.get() + i, data_.get() + i + 1, tail * sizeof(uint32_t));
  if (interior_) std::memmove(data_.get() + capacity_ + i, data_.get() + capacity_ + i + 1, tail * sizeof(uint32_t));
  char* k = keys();
  std::memmove(k + i * keyLength_, k + (i + 1) * keyLength_, tail * keyLength_);
  --count_;
  keyBytes = -1;
}

void CdxNode::assign(const CdxNode& from, size_t begin, size_t end) {
  count_ = 0;
  keyBytes = -1;
  size_t n = end - begin;
  grow(n);
  if (n == 0) return;
  std::memcpy(data_.get(), from.data_.get() + begin, n * sizeof(uint32_t));
  if (interior_) {
    for (size_t j = 0; j < n; ++j) data_[capacity_ + j] = from.child(begin + j);
  }
  std::memcpy(keys(), from.keys() + begin * from.keyLength_, n * keyLength_);
  count_ = static_cast<uint16_t>(n);
}

size_t CdxNode::memoryBytes() const {
  // The entries' one allocation with what the allocator keeps beside it.
  constexpr size_t kAllocation = 16;
  size_t entries = capacity_ * sizeof(uint32_t) * (interior_ ? 2 : 1) + (capacity_ * keyLength_ + 3) / 4 * 4;
  return sizeof(CdxNode) + (entries ? entries + kAllocation : 0);
}

int interiorCapacity(int keyLength) { return (kCdxPage - kInteriorHeader) / (keyLength + 8); }

namespace {

// A key of 4 to 16 bytes as little-endian words that together hold it, so that its
// counts are found without a loop: up to 8 bytes, one word (`lo`) whose bytes past the
// key are zero, made of the key's first and last four bytes; longer, its first eight
// bytes (`lo`) and its last eight (`hi`), overlapping when it is shorter than 16.
struct KeyWords {
  uint64_t lo = 0, hi = 0;
};

inline bool shortKey(int keyLength) { return keyLength >= 4 && keyLength <= 16; }

inline KeyWords keyWords(const char* p, int keyLength) {
  KeyWords w;
  if (keyLength <= 8) {
    uint32_t first, last;
    std::memcpy(&first, p, 4);
    std::memcpy(&last, p + keyLength - 4, 4);
    w.lo = first | (static_cast<uint64_t>(last) << (8 * (keyLength - 4)));
  } else {
    std::memcpy(&w.lo, p, 8);
    std::memcpy(&w.hi, p + keyLength - 8, 8);
  }
  return w;
}

// The fill bytes at the end of a short key.
inline int shortTrail(const KeyWords& w, int keyLength, uint64_t fill) {
  if (keyLength <= 8) {
    // The key's last byte to the top (the bytes past the key go out): its fill bytes are
    // the zero bytes above the rest.
    uint64_t t = (w.lo ^ fill) << (8 * (8 - keyLength));
    return t ? std::countl_zero(t) / 8 : keyLength;
  }
  uint64_t t = w.hi ^ fill;
  if (t) return std::countl_zero(t) / 8;
  // The last eight are all fill: the bytes before them are the low keyLength - 8 of lo.
  uint64_t rest = (w.lo ^ fill) << (8 * (16 - keyLength));
  return 8 + (rest ? std::countl_zero(rest) / 8 : keyLength - 8);
}

// The leading bytes two short keys share.
inline int shortShared(const KeyWords& a, const KeyWords& b, int keyLength) {
  uint64_t x = a.lo ^ b.lo;
  if (x) return std::countr_zero(x) / 8;
  if (keyLength <= 8) return keyLength;
  // The first eight agree, and so do the bytes of hi that repeat them: the first
  // difference of hi is at key byte keyLength - 8 + its place in hi.
  uint64_t y = a.hi ^ b.hi;
  return y ? keyLength - 8 + std::countr_zero(y) / 8 : keyLength;
}

// The fill bytes a key leaves out at its end.
inline int trailCount(std::string_view key, int keyLength, uint8_t trail) {
  const char* p = key.data();
  const uint64_t fill = 0x0101010101010101ull * trail;
  if (shortKey(keyLength)) return shortTrail(keyWords(p, keyLength), keyLength, fill);
  int trl = 0;
  // Eight bytes at a time from the end: the last byte in memory is the highest.
  while (keyLength - trl >= 8) {
    uint64_t w;
    std::memcpy(&w, p + keyLength - trl - 8, 8);
    if (w != fill) return trl + std::countl_zero(w ^ fill) / 8;
    trl += 8;
  }
  while (trl < keyLength && static_cast<uint8_t>(p[keyLength - 1 - trl]) == trail) ++trl;
  return trl;
}

// Shared bytes come from the stored part of the key before, never from the fill bytes
// it leaves out (as the files of other writers have it).
inline int sharedCount(std::string_view prev, int prevTrail, std::string_view key, int trail, int keyLength) {
  int limit = std::min(keyLength - trail, keyLength - prevTrail);
  if (shortKey(keyLength))
    return std::min(limit, shortShared(keyWords(prev.data(), keyLength), keyWords(key.data(), keyLength), keyLength));
  int dup = 0;
  // Eight bytes at a time while the keys hold eight more (the limit may end inside
  // them): the first byte that differs is the lowest of the difference in the
  // machine's (little-endian) order.
  while (dup < limit && dup + 8 <= keyLength) {
    uint64_t a, b;
    std::memcpy(&a, prev.data() + dup, 8);
    std::memcpy(&b, key.data() + dup, 8);
    if (a != b) return std::min(limit, dup + std::countr_zero(a ^ b) / 8);
    dup += 8;
  }
  if (dup >= limit) return limit;
  if (dup + 4 <= keyLength) {
    uint32_t a, b;
    std::memcpy(&a, prev.data() + dup, 4);
    std::memcpy(&b, key.data() + dup, 4);
    if (a != b) return std::min(limit, dup + std::countr_zero(a ^ b) / 8);
    dup += 4;
  }
  while (dup < limit && prev[dup] == key[dup]) ++dup;
  return std::min(dup, limit);
}

}  // namespace

// The measure and the encoder both count with this, so that they always agree.
int cdxLeafCounts(const char* keys, size_t count, int keyLength, uint8_t trail, std::pair<int, int>* counts) {
  const size_t length = static_cast<size_t>(keyLength);
  int keyBytes = 0, prevTrail = 0;
  if (shortKey(keyLength)) {
    // Each key's words made once, and kept for the key after it.
    const uint64_t fill = 0x0101010101010101ull * trail;
    KeyWords before;
    for (size_t i = 0; i < count; ++i) {
      KeyWords w = keyWords(keys + i * length, keyLength);
      int trl = shortTrail(w, keyLength, fill);
      int dup = i > 0 ? std::min(keyLength - std::max(trl, prevTrail), shortShared(before, w, keyLength)) : 0;
      if (counts) counts[i] = {dup, trl};
      keyBytes += keyLength - dup - trl;
      before = w;
      prevTrail = trl;
    }
    return keyBytes;
  }
  for (size_t i = 0; i < count; ++i) {
    std::string_view k(keys + i * length, length);
    int trl = trailCount(k, keyLength, trail);
    int dup = i > 0 ? sharedCount(std::string_view(keys + (i - 1) * length, length), prevTrail, k, trl, keyLength) : 0;
    if (counts) counts[i] = {dup, trl};
    keyBytes += keyLength - dup - trl;
    prevTrail = trl;
  }
  return keyBytes;
}

int cdxLeafCountsPlain(const char* keys, size_t count, int keyLength, uint8_t trail, std::pair<int, int>* counts) {
  int keyBytes = 0, prevTrail = 0;
  for (size_t i = 0; i < count; ++i) {
    const char* key = keys + i * static_cast<size_t>(keyLength);
    int trl = 0;
    while (trl < keyLength && static_cast<uint8_t>(key[keyLength - 1 - trl]) == trail) ++trl;
    int dup = 0;
    if (i > 0) {
      const char* before = key - keyLength;
      int limit = keyLength - std::max(trl, prevTrail);
      while (dup < limit && before[dup] == key[dup]) ++dup;
    }
    if (counts) counts[i] = {dup, trl};
    keyBytes += keyLength - dup - trl;
    prevTrail = trl;
  }
  return keyBytes;
}

namespace {

// The entry width for record numbers up to maxRec: 2 to 4 bytes, or 0 when more.
int leafWidth(uint32_t maxRec, int keyLength) {
  int countBits = bitsFor(static_cast<uint32_t>(keyLength));
  int width = (bitsFor(maxRec) + 2 * countBits + 7) / 8;
  if (width < 2) width = 2;
  return width > 4 ? 0 : width;
}

}  // namespace

int cdxStoredBytes(const std::string_view* prev, std::string_view key, int keyLength, uint8_t trail) {
  int trl = trailCount(key, keyLength, trail);
  if (!prev) return keyLength - trl;
  return keyLength - sharedCount(*prev, trailCount(*prev, keyLength, trail), key, trl, keyLength) - trl;
}

void measureCdxLeaf(CdxNode& node, int keyLength, uint8_t trail) {
  uint32_t maxRec = 0;
  for (size_t i = 0; i < node.size(); ++i) maxRec = std::max(maxRec, node.recno(i));
  node.keyBytes = node.empty() ? 0 : cdxLeafCounts(node.key(0).data(), node.size(), keyLength, trail, nullptr);
  node.maxRec = maxRec;
}

bool cdxLeafFits(size_t count, uint32_t maxRec, int keyBytes, int keyLength) {
  int width = leafWidth(maxRec, keyLength);
  return width != 0 && count <= kLeafSpace / 2 && static_cast<int>(count) * width + keyBytes <= kLeafSpace;
}

bool cdxNodeFits(CdxNode& node, uint8_t trail) {
  if (!node.leaf()) return static_cast<int>(node.size()) <= interiorCapacity(node.keyLength());
  if (node.keyBytes < 0) measureCdxLeaf(node, node.keyLength(), trail);
  return cdxLeafFits(node.size(), node.maxRec, node.keyBytes, node.keyLength());
}

bool decodeCdxNode(const uint8_t* page, int keyLength, uint8_t trail, CdxNode& node, std::string& fault) {
  uint16_t flags = decodeFixed16(page);
  int count = decodeFixed16(page + 2);
  if (keyLength < 1 || keyLength > 255) {
    fault = "node with keys of " + std::to_string(keyLength) + " bytes";
    return false;
  }
  node = CdxNode(keyLength, flags);
  node.left = decodeFixed32(page + 4);
  node.right = decodeFixed32(page + 8);
  if (!node.leaf()) {
    if (count > interiorCapacity(keyLength)) {
      fault = "interior node with more keys than a page holds";
      return false;
    }
    node.reserve(count + 1);
    for (int i = 0; i < count; ++i) {
      const uint8_t* e = page + kInteriorHeader + i * (keyLength + 8);
      node.push(std::string_view(reinterpret_cast<const char*>(e), keyLength), decodeBigEndian32(e + keyLength),
                decodeBigEndian32(e + keyLength + 4));
    }
    return true;
  }
  int recBits = page[20], dupBits = page[21], trailBits = page[22], width = page[23];
  if (count == 0) {
    node.keyBytes = 0;
    node.maxRec = 0;
    return true;
  }
  if (width < 1 || width > 8 || recBits + dupBits + trailBits > width * 8 || recBits > 32 || dupBits > 8 ||
      trailBits > 8) {
    fault = "leaf node with impossible bit widths";
    return false;
  }
  if (count * width > kLeafSpace) {
    fault = "leaf node with more keys than a page holds";
    return false;
  }
  uint64_t rmask = recBits == 32 ? 0xFFFFFFFFull : ((1ull << recBits) - 1);
  uint64_t dmask = (1ull << dupBits) - 1, tmask = (1ull << trailBits) - 1;
  int keyEnd = kCdxPage;  // keys are stored from the page's end towards its start
  int floor = kLeafHeader + count * width;
  // Room for a few more, so that the insert that follows a read moves no entries.
  node.reserve(count + 4);
  // The key being rebuilt: the bytes it shares with the one before stay in place.
  char cur[256];
  // When the page's counts are the ones the leaf rule gives (cdxLeafCountsPlain: the
  // longest trail, and the longest shared part up to the limit), the leaf's measure is
  // what the page stores: taken here, while the keys are at hand, instead of by
  // measureCdxLeaf at the first insert. The counts of a key are the rule's exactly when
  // neither can be longer: the byte before its fill is no fill byte, and the shared
  // part ends at the limit or at a byte that differs from the key before.
  bool exact = true;
  int keyBytes = 0, prevTrl = 0;
  uint32_t maxRec = 0;
  for (int i = 0; i < count; ++i) {
    const uint8_t* e = page + kLeafHeader + i * width;
    uint64_t v = decodeFixed(e, width);
    uint32_t recno = static_cast<uint32_t>(v & rmask);
    int dup = static_cast<int>((v >> recBits) & dmask);
    int trl = static_cast<int>((v >> (recBits + dupBits)) & tmask);
    if (dup + trl > keyLength || (i == 0 && dup != 0)) {
      fault = "leaf key with impossible duplicate or trailing count";
      return false;
    }
    int stored = keyLength - dup - trl;
    keyEnd -= stored;
    if (keyEnd < floor) {
      fault = "leaf keys overflow the page";
      return false;
    }
    char before = i > 0 && dup < keyLength ? cur[dup] : 0;
    std::memcpy(cur + dup, page + keyEnd, stored);
    std::memset(cur + keyLength - trl, trail, trl);
    node.push(std::string_view(cur, keyLength), recno);
    if (exact) {
      int limit = std::min(keyLength - trl, keyLength - prevTrl);
      exact = (trl == keyLength || static_cast<uint8_t>(cur[keyLength - trl - 1]) != trail) && dup <= limit &&
              (i == 0 || dup == limit || before != cur[dup]);
      keyBytes += stored;
      maxRec = std::max(maxRec, recno);
      prevTrl = trl;
    }
  }
  if (exact) {
    node.keyBytes = keyBytes;
    node.maxRec = maxRec;
  }
  return true;
}

bool cdxEntriesRise(const CdxNode& node) {
  for (size_t i = 1; i < node.size(); ++i)
    if (compareEntry(node.key(i - 1), node.recno(i - 1), node.key(i), node.recno(i)) >= 0) return false;
  return true;
}

bool encodeCdxNode(const CdxNode& node, int keyLength, uint8_t trail, uint8_t* page) {
  if (node.keyLength() != keyLength && !node.empty()) return false;
  std::memset(page, 0, kCdxPage);
  encodeFixed16(page, node.flags);
  encodeFixed16(page + 2, static_cast<uint16_t>(node.size()));
  encodeFixed32(page + 4, node.left);
  encodeFixed32(page + 8, node.right);
  int count = static_cast<int>(node.size());
  if (!node.leaf()) {
    if (count > interiorCapacity(keyLength)) return false;
    for (int i = 0; i < count; ++i) {
      uint8_t* e = page + kInteriorHeader + i * (keyLength + 8);
      std::memcpy(e, node.key(i).data(), keyLength);
      encodeBigEndian32(e + keyLength, node.recno(i));
      encodeBigEndian32(e + keyLength + 4, node.child(i));
    }
    return true;
  }
  // Each entry takes at least two bytes of the page's 488.
  if (count > kLeafSpace / 2) return false;
  uint32_t maxRec = 0;
  for (int i = 0; i < count; ++i) maxRec = std::max(maxRec, node.recno(i));
  int countBits = bitsFor(static_cast<uint32_t>(keyLength));
  int width = leafWidth(maxRec, keyLength);
  if (width == 0) return false;
  int recBits = width * 8 - 2 * countBits;
  std::pair<int, int> counts[kLeafSpace / 2];
  const char* keys = count > 0 ? node.key(0).data() : nullptr;
  const size_t length = static_cast<size_t>(keyLength);
  int keyBytes = cdxLeafCounts(keys, static_cast<size_t>(count), keyLength, trail, counts);
  int used = count * width + keyBytes;
  if (used > kLeafSpace) return false;
  encodeFixed16(page + 12, static_cast<uint16_t>(kLeafSpace - used));
  encodeFixed32(page + 14, recBits == 32 ? 0xFFFFFFFFu : ((1u << recBits) - 1));
  page[18] = static_cast<uint8_t>((1 << countBits) - 1);
  page[19] = static_cast<uint8_t>((1 << countBits) - 1);
  page[20] = static_cast<uint8_t>(recBits);
  page[21] = static_cast<uint8_t>(countBits);
  page[22] = static_cast<uint8_t>(countBits);
  page[23] = static_cast<uint8_t>(width);
  // The entries (of at most four bytes) each in one little-endian store of four, whose
  // bytes beyond the entry the next one overwrites; the last one byte by byte, so that
  // nothing is written past it before the keys go in.
  for (int i = 0; i < count; ++i) {
    auto [dup, trl] = counts[i];
    uint32_t v = node.recno(i) | (static_cast<uint32_t>(dup) << recBits) |
                 (static_cast<uint32_t>(trl) << (recBits + countBits));
    uint8_t* e = page + kLeafHeader + i * width;
    if (i + 1 < count) {
      assert(e + 4 <= page + kLeafHeader + count * width);  // the next entry overwrites the rest
      std::memcpy(e, &v, 4);
    } else {
      encodeFixed(e, v, width);
    }
  }
  // The keys lie from the page's end down, the first highest. They are written from
  // the last one up: a short key goes in one move of sixteen bytes, whose bytes beyond
  // it the key above overwrites next (the first key, at the page's end, and one whose
  // sixteen bytes would run past the node's keys, are moved exactly).
  const size_t block = static_cast<size_t>(count) * length;
  uint8_t* at = page + kCdxPage - keyBytes;
  for (int i = count - 1; i >= 0; --i) {
    auto [dup, trl] = counts[i];
    size_t stored = length - static_cast<size_t>(dup + trl);
    size_t from = static_cast<size_t>(i) * length + static_cast<size_t>(dup);
    assert(at >= page + kLeafHeader + count * width && at + stored <= page + kCdxPage);
    if (length <= 16 && from + 16 <= block && at + 16 <= page + kCdxPage) {
      std::memcpy(at, keys + from, 16);
    } else {
      std::memcpy(at, keys + from, stored);
    }
    at += stored;
  }
  return true;
}

}  // namespace rukal
