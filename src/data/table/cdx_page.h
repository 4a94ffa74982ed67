// One 512-byte node of a CDX order's B-tree: interior nodes hold (key, record number,
// child) triples; leaf nodes hold compressed keys, each with a bit-packed record
// number, count of bytes shared with the key before it, and count of trailing fill
// bytes left out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rukal {

constexpr uint32_t kCdxPage = 512;
constexpr uint32_t kCdxNone = 0xFFFFFFFFu;  // a missing sibling

enum CdxNodeFlags : uint16_t { kCdxRoot = 1, kCdxLeaf = 2 };

struct CdxEntry {
  std::string key;
  uint32_t recno = 0;
  uint32_t child = 0;  // interior nodes: the page of the subtree whose largest entry this is
};

struct CdxNode {
  uint16_t flags = kCdxLeaf;
  uint32_t left = kCdxNone;
  uint32_t right = kCdxNone;
  std::vector<CdxEntry> entries;
  // A leaf's measure as encodeCdxNode lays it out: the key bytes stored and the largest
  // record number (keyBytes -1 when not known; see measureCdxLeaf).
  int keyBytes = -1;
  uint32_t maxRec = 0;

  bool leaf() const { return (flags & kCdxLeaf) != 0; }
};

// Reads a node of an order with keys of keyLength bytes and fill byte `trail`. False,
// with `fault`, when the page does not hold a sound node (counts or bit widths that
// overflow the page, a duplicate count longer than the key before it).
bool decodeCdxNode(const uint8_t* page, int keyLength, uint8_t trail, CdxNode& node, std::string& fault);

// Writes a node into a page, choosing the narrowest bit widths that hold its record
// numbers and counts. False when the entries do not fit in one page.
bool encodeCdxNode(const CdxNode& node, int keyLength, uint8_t trail, uint8_t* page);

// The fill bytes a leaf leaves out at the end of a key.
int cdxTrailCount(const std::string& key, int keyLength, uint8_t trail);
// The bytes of a leaf key stored in its page after `prev` (null for the first key).
int cdxStoredBytes(const std::string* prev, const std::string& key, int keyLength, uint8_t trail);
// Sets a leaf's keyBytes and maxRec from its entries.
void measureCdxLeaf(CdxNode& node, int keyLength, uint8_t trail);
// True when a leaf of `count` entries with that measure fits in one page.
bool cdxLeafFits(size_t count, uint32_t maxRec, int keyBytes, int keyLength);

// The number of interior entries a page holds for keys of that length.
int interiorCapacity(int keyLength);

// The number of keys a page says it holds (bytes 2-3), without decoding it.
uint16_t cdxKeyCount(const uint8_t* page);

// Little-endian fields of headers and node links.
uint32_t cdxLE32(const uint8_t* p);
void cdxPutLE32(uint8_t* p, uint32_t v);
uint16_t cdxLE16(const uint8_t* p);
void cdxPutLE16(uint8_t* p, uint16_t v);

}  // namespace rukal
