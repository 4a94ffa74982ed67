// One 512-byte node of a CDX order's B-tree: interior nodes hold (key, record number,
// child) triples; leaf nodes hold compressed keys, each with a bit-packed record
// number, count of bytes shared with the key before it, and count of trailing fill
// bytes left out.
//
// In memory a node is held decoded in a compact form: its keys whole, side by side in
// one block with the record numbers (and children), so that a search compares keys in
// place and an insert moves bytes, never builds strings.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace rukal {

constexpr uint32_t kCdxPage = 512;
constexpr uint32_t kCdxNone = 0xFFFFFFFFu;  // a missing sibling

enum CdxNodeFlags : uint16_t { kCdxRoot = 1, kCdxLeaf = 2 };

// Compares two entries (key, record number) in stored (machine) order; keys of
// different lengths compare as byte strings do (a prefix first).
int compareEntry(std::string_view ka, uint32_t ra, std::string_view kb, uint32_t rb);

class CdxNode {
 public:
  CdxNode() = default;
  // An empty node for keys of keyLength bytes; the leaf bit of `flags` decides whether
  // its entries carry children.
  CdxNode(int keyLength, uint16_t flags);
  CdxNode(const CdxNode& other);
  CdxNode& operator=(const CdxNode& other);
  CdxNode(CdxNode&&) noexcept = default;
  CdxNode& operator=(CdxNode&&) noexcept = default;

  uint16_t flags = kCdxLeaf;  // the leaf bit must stay as the node was made
  uint32_t left = kCdxNone;
  uint32_t right = kCdxNone;
  // A leaf's measure as encodeCdxNode lays it out: the key bytes stored and the largest
  // record number (keyBytes -1 when not known, as after any change of the entries; see
  // measureCdxLeaf).
  int keyBytes = -1;
  uint32_t maxRec = 0;

  bool leaf() const { return (flags & kCdxLeaf) != 0; }
  int keyLength() const { return keyLength_; }
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

  std::string_view key(size_t i) const {
    return std::string_view(keys() + i * keyLength_, keyLength_);
  }
  uint32_t recno(size_t i) const { return data_[i]; }
  // Interior nodes: the page of the subtree whose largest entry entry i is.
  uint32_t child(size_t i) const { return interior_ ? data_[capacity_ + i] : 0; }
  // Compares entry i with (key, recno) as compareEntry does.
  int compare(size_t i, std::string_view key, uint32_t recno) const;
  // The first entry not below (key, recno) among the first `end` entries (end when none).
  size_t lowerBound(std::string_view key, uint32_t recno, size_t end) const;
  size_t lowerBound(std::string_view key, uint32_t recno) const { return lowerBound(key, recno, count_); }
  // True when entry i is exactly (key, recno).
  bool holds(size_t i, std::string_view key, uint32_t recno) const {
    return recno == data_[i] && key.size() == static_cast<size_t>(keyLength_) &&
           std::char_traits<char>::compare(keys() + i * keyLength_, key.data(), keyLength_) == 0;
  }

  // Replaces entry i's key and record number (the key is of the node's length).
  void set(size_t i, std::string_view key, uint32_t recno);
  void setChild(size_t i, uint32_t child) {
    if (interior_) data_[capacity_ + i] = child;
  }
  // Puts an entry before entry i (at the end for i == size()).
  void insert(size_t i, std::string_view key, uint32_t recno, uint32_t child = 0);
  void push(std::string_view key, uint32_t recno, uint32_t child = 0) {
    if (count_ == capacity_ || key.size() < keyLength_) {
      insert(count_, key, recno, child);
      return;
    }
    std::char_traits<char>::copy(keys() + static_cast<size_t>(count_) * keyLength_, key.data(), keyLength_);
    data_[count_] = recno;
    if (interior_) data_[capacity_ + count_] = child;
    ++count_;
    keyBytes = -1;
  }
  void erase(size_t i);
  void clear() {
    count_ = 0;
    keyBytes = -1;
  }
  // Room for n entries without a new allocation.
  void reserve(size_t n) { grow(n); }
  // Makes this node hold entries [begin, end) of `from` (a node of the same kind).
  void assign(const CdxNode& from, size_t begin, size_t end);

  // The bytes this node holds in memory, itself included.
  size_t memoryBytes() const;
  // Where its entries lie now (null when it holds none): an address to ask the processor
  // for ahead of a search, never read through.
  const void* entryBlock() const { return data_.get(); }

 private:
  const char* keys() const { return reinterpret_cast<const char*>(data_.get() + capacity_ * (interior_ ? 2 : 1)); }
  char* keys() { return reinterpret_cast<char*>(data_.get() + capacity_ * (interior_ ? 2 : 1)); }
  // Room for at least `want` entries, the entries kept.
  void grow(size_t want);
  uint16_t keyLength_ = 0;
  uint16_t count_ = 0;
  uint16_t capacity_ = 0;
  bool interior_ = false;
  // Record numbers, then (interior nodes) children, then the keys: one allocation.
  std::unique_ptr<uint32_t[]> data_;
};

// Reads a node of an order with keys of keyLength bytes and fill byte `trail`. False,
// with `fault`, when the page does not hold a sound node (counts or bit widths that
// overflow the page, a duplicate count longer than the key before it).
bool decodeCdxNode(const uint8_t* page, int keyLength, uint8_t trail, CdxNode& node, std::string& fault);

// Writes a node into a page, choosing the narrowest bit widths that hold its record
// numbers and counts. False when the entries do not fit in one page or the node's keys
// are not of keyLength bytes.
bool encodeCdxNode(const CdxNode& node, int keyLength, uint8_t trail, uint8_t* page);

// The bytes of a leaf key stored in its page after `prev` (null for the first key).
int cdxStoredBytes(const std::string_view* prev, std::string_view key, int keyLength, uint8_t trail);
// Sets a leaf's keyBytes and maxRec from its entries.
void measureCdxLeaf(CdxNode& node, int keyLength, uint8_t trail);
// True when a leaf of `count` entries with that measure fits in one page.
bool cdxLeafFits(size_t count, uint32_t maxRec, int keyBytes, int keyLength);
// True when the node fits in one page as it stands (a leaf is measured when needed).
bool cdxNodeFits(CdxNode& node, uint8_t trail);

// The number of interior entries a page holds for keys of that length.
int interiorCapacity(int keyLength);

// The rule by which a leaf page stores its keys, which the CDX format leaves to the
// writer and this layer takes at its longest: a key's trailing count is the number of
// fill bytes at its end, its shared count the bytes it shares with the key before, up
// to where the fill of either of the two begins. For `count` keys of keyLength bytes
// side by side, `counts` (when given) gets each key's (shared, trailing) counts; the
// answer is the key bytes the page stores. cdxLeafCountsPlain states the rule byte by
// byte; cdxLeafCounts, which the layer uses, counts the same eight bytes at a time
// (fuzz_cdx and the tests hold the two equal).
int cdxLeafCountsPlain(const char* keys, size_t count, int keyLength, uint8_t trail, std::pair<int, int>* counts);
int cdxLeafCounts(const char* keys, size_t count, int keyLength, uint8_t trail, std::pair<int, int>* counts);

// True when a node's entries rise strictly in machine order, as every node must.
bool cdxEntriesRise(const CdxNode& node);

// The number of keys a page says it holds (bytes 2-3), without decoding it.
uint16_t cdxKeyCount(const uint8_t* page);

}  // namespace rukal
