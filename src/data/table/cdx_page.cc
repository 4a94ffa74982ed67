#include "data/table/cdx_page.h"

#include <algorithm>
#include <cstring>

namespace rukal {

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

uint32_t readBE32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

void putBE32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

}  // namespace

uint32_t cdxLE32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void cdxPutLE32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

uint16_t cdxLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

void cdxPutLE16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

uint16_t cdxKeyCount(const uint8_t* page) { return cdxLE16(page + 2); }

int interiorCapacity(int keyLength) { return (kCdxPage - kInteriorHeader) / (keyLength + 8); }

namespace {

// Shared bytes come from the stored part of the key before, never from the fill bytes
// it leaves out (as the files of other writers have it).
int sharedCount(const std::string& prev, int prevTrail, const std::string& key, int trail, int keyLength) {
  int limit = std::min(keyLength - trail, keyLength - prevTrail);
  int dup = 0;
  while (dup < limit && prev[dup] == key[dup]) ++dup;
  return dup;
}

// The entry width for record numbers up to maxRec: 2 to 4 bytes, or 0 when more.
int leafWidth(uint32_t maxRec, int keyLength) {
  int countBits = bitsFor(static_cast<uint32_t>(keyLength));
  int width = (bitsFor(maxRec) + 2 * countBits + 7) / 8;
  if (width < 2) width = 2;
  return width > 4 ? 0 : width;
}

}  // namespace

int cdxTrailCount(const std::string& key, int keyLength, uint8_t trail) {
  int trl = 0;
  while (trl < keyLength && static_cast<uint8_t>(key[keyLength - 1 - trl]) == trail) ++trl;
  return trl;
}

int cdxStoredBytes(const std::string* prev, const std::string& key, int keyLength, uint8_t trail) {
  int trl = cdxTrailCount(key, keyLength, trail);
  if (!prev) return keyLength - trl;
  return keyLength - sharedCount(*prev, cdxTrailCount(*prev, keyLength, trail), key, trl, keyLength) - trl;
}

void measureCdxLeaf(CdxNode& node, int keyLength, uint8_t trail) {
  int bytes = 0, prevTrail = 0;
  uint32_t maxRec = 0;
  for (size_t i = 0; i < node.entries.size(); ++i) {
    const std::string& k = node.entries[i].key;
    int trl = cdxTrailCount(k, keyLength, trail);
    int dup = i > 0 ? sharedCount(node.entries[i - 1].key, prevTrail, k, trl, keyLength) : 0;
    bytes += keyLength - dup - trl;
    prevTrail = trl;
    maxRec = std::max(maxRec, node.entries[i].recno);
  }
  node.keyBytes = bytes;
  node.maxRec = maxRec;
}

bool cdxLeafFits(size_t count, uint32_t maxRec, int keyBytes, int keyLength) {
  int width = leafWidth(maxRec, keyLength);
  return width != 0 && count <= kLeafSpace / 2 && static_cast<int>(count) * width + keyBytes <= kLeafSpace;
}

bool decodeCdxNode(const uint8_t* page, int keyLength, uint8_t trail, CdxNode& node, std::string& fault) {
  node.keyBytes = -1;
  node.flags = cdxLE16(page);
  int count = cdxLE16(page + 2);
  node.left = cdxLE32(page + 4);
  node.right = cdxLE32(page + 8);
  node.entries.clear();
  if (!node.leaf()) {
    if (count > interiorCapacity(keyLength)) {
      fault = "interior node with more keys than a page holds";
      return false;
    }
    node.entries.resize(count);
    for (int i = 0; i < count; ++i) {
      const uint8_t* e = page + kInteriorHeader + i * (keyLength + 8);
      CdxEntry& out = node.entries[i];
      out.key.assign(reinterpret_cast<const char*>(e), keyLength);
      out.recno = readBE32(e + keyLength);
      out.child = readBE32(e + keyLength + 4);
    }
    return true;
  }
  uint32_t recMask = cdxLE32(page + 14);
  int dupMask = page[18], trailMask = page[19];
  int recBits = page[20], dupBits = page[21], trailBits = page[22], width = page[23];
  if (count == 0) return true;
  if (width < 1 || width > 8 || recBits + dupBits + trailBits > width * 8 || recBits > 32 || dupBits > 8 ||
      trailBits > 8) {
    fault = "leaf node with impossible bit widths";
    return false;
  }
  if (count * width > kLeafSpace) {
    fault = "leaf node with more keys than a page holds";
    return false;
  }
  (void)recMask;
  uint64_t rmask = recBits == 32 ? 0xFFFFFFFFull : ((1ull << recBits) - 1);
  uint64_t dmask = (1ull << dupBits) - 1, tmask = (1ull << trailBits) - 1;
  (void)dupMask;
  (void)trailMask;
  int keyEnd = kCdxPage;  // keys are stored from the page's end towards its start
  int floor = kLeafHeader + count * width;
  // Room for a few more, so that the insert that follows a read moves no entries.
  node.entries.reserve(count + 4);
  node.entries.resize(count);
  // The key being rebuilt: the bytes it shares with the one before stay in place.
  char cur[256];
  if (keyLength < 1 || keyLength > static_cast<int>(sizeof cur)) {
    fault = "leaf node with keys of " + std::to_string(keyLength) + " bytes";
    return false;
  }
  for (int i = 0; i < count; ++i) {
    const uint8_t* e = page + kLeafHeader + i * width;
    uint64_t v = 0;
    for (int b = width - 1; b >= 0; --b) v = (v << 8) | e[b];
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
    std::memcpy(cur + dup, page + keyEnd, stored);
    std::memset(cur + keyLength - trl, trail, trl);
    CdxEntry& out = node.entries[i];
    out.key.assign(cur, keyLength);
    out.recno = recno;
  }
  return true;
}

bool encodeCdxNode(const CdxNode& node, int keyLength, uint8_t trail, uint8_t* page) {
  std::memset(page, 0, kCdxPage);
  cdxPutLE16(page, node.flags);
  cdxPutLE16(page + 2, static_cast<uint16_t>(node.entries.size()));
  cdxPutLE32(page + 4, node.left);
  cdxPutLE32(page + 8, node.right);
  int count = static_cast<int>(node.entries.size());
  if (!node.leaf()) {
    if (count > interiorCapacity(keyLength)) return false;
    for (int i = 0; i < count; ++i) {
      uint8_t* e = page + kInteriorHeader + i * (keyLength + 8);
      std::memcpy(e, node.entries[i].key.data(), keyLength);
      putBE32(e + keyLength, node.entries[i].recno);
      putBE32(e + keyLength + 4, node.entries[i].child);
    }
    return true;
  }
  uint32_t maxRec = 0;
  for (const CdxEntry& e : node.entries) maxRec = std::max(maxRec, e.recno);
  int countBits = bitsFor(static_cast<uint32_t>(keyLength));
  int width = leafWidth(maxRec, keyLength);
  if (width == 0) return false;
  int recBits = width * 8 - 2 * countBits;
  // Each entry takes at least two bytes of the page's 488.
  if (count > kLeafSpace / 2) return false;
  int keyBytes = 0;
  std::pair<int, int> counts[kLeafSpace / 2];
  for (int i = 0; i < count; ++i) {
    const std::string& k = node.entries[i].key;
    int trl = cdxTrailCount(k, keyLength, trail);
    int dup = i > 0 ? sharedCount(node.entries[i - 1].key, counts[i - 1].second, k, trl, keyLength) : 0;
    counts[i] = {dup, trl};
    keyBytes += keyLength - dup - trl;
  }
  int used = count * width + keyBytes;
  if (used > kLeafSpace) return false;
  cdxPutLE16(page + 12, static_cast<uint16_t>(kLeafSpace - used));
  cdxPutLE32(page + 14, recBits == 32 ? 0xFFFFFFFFu : ((1u << recBits) - 1));
  page[18] = static_cast<uint8_t>((1 << countBits) - 1);
  page[19] = static_cast<uint8_t>((1 << countBits) - 1);
  page[20] = static_cast<uint8_t>(recBits);
  page[21] = static_cast<uint8_t>(countBits);
  page[22] = static_cast<uint8_t>(countBits);
  page[23] = static_cast<uint8_t>(width);
  int keyEnd = kCdxPage;
  for (int i = 0; i < count; ++i) {
    auto [dup, trl] = counts[i];
    uint64_t v = node.entries[i].recno | (static_cast<uint64_t>(dup) << recBits) |
                 (static_cast<uint64_t>(trl) << (recBits + countBits));
    uint8_t* e = page + kLeafHeader + i * width;
    for (int b = 0; b < width; ++b) e[b] = static_cast<uint8_t>(v >> (8 * b));
    int stored = keyLength - dup - trl;
    keyEnd -= stored;
    std::memcpy(page + keyEnd, node.entries[i].key.data() + dup, stored);
  }
  return true;
}

}  // namespace rukal
