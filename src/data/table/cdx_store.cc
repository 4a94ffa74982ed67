#include "data/table/cdx_store.h"

#include <algorithm>
#include <cstring>

namespace rukal {

CdxStore::CdxStore(std::unique_ptr<SharedFile> file) : file_(std::move(file)) {
  size_ = file_->size();
  sizeAtOpen_ = size_;
}

bool CdxStore::validPage(uint32_t offset, uint32_t bytes) const {
  if (offset % kCdxPage != 0) return false;
  return static_cast<uint64_t>(offset) + bytes <= size_;
}

CdxStore::Raw& CdxStore::slot(uint32_t offset) {
  size_t i = offset / kCdxPage;
  if (i >= pages_.size()) pages_.resize(i + 1);
  if (!pages_[i]) pages_[i] = std::make_unique<Raw>();
  return *pages_[i];
}

bool CdxStore::isPending(uint32_t offset) const {
  size_t i = offset / kCdxPage;
  return i < pendingMark_.size() && pendingMark_[i];
}

bool CdxStore::encodeLater(size_t i) {
  if (i >= laterLength_.size() || laterLength_[i] == 0) return true;
  int length = laterLength_[i];
  laterLength_[i] = 0;
  if (i < nodes_.size() && nodes_[i] && encodeCdxNode(*nodes_[i], length, laterTrail_[i], slot(i * kCdxPage).data()))
    return true;
  encodeFailed_ = true;
  return false;
}

void CdxStore::putLater(uint32_t offset, int keyLength, uint8_t trail) {
  size_t i = offset / kCdxPage;
  if (i >= laterLength_.size()) {
    laterLength_.resize(i + 1, 0);
    laterTrail_.resize(i + 1, 0);
  }
  laterLength_[i] = static_cast<uint8_t>(keyLength);
  laterTrail_[i] = trail;
  if (i >= pendingMark_.size()) pendingMark_.resize(i + 1, false);
  if (!pendingMark_[i]) {
    pendingMark_[i] = true;
    pending_.push_back(offset);
  }
}

const uint8_t* CdxStore::page(uint32_t offset, std::string& fault) {
  size_t i = offset / kCdxPage;
  if (offset % kCdxPage == 0 && i < laterLength_.size() && laterLength_[i] != 0 && !encodeLater(i)) {
    fault = "page " + std::to_string(offset) + " no longer fits its entries";
    return nullptr;
  }
  if (offset % kCdxPage == 0 && i < pages_.size() && pages_[i]) return pages_[i]->data();
  if (!validPage(offset)) {
    fault = "page pointer " + std::to_string(offset) + " outside the file or off a page boundary";
    return nullptr;
  }
  Raw buf;
  if (!file_->readAt(offset, buf.data(), kCdxPage)) {
    fault = "page " + std::to_string(offset) + " cannot be read";
    return nullptr;
  }
  Raw& s = slot(offset);
  s = buf;
  return s.data();
}

void CdxStore::put(uint32_t offset, const uint8_t* bytes, bool keepNode) {
  Raw& s = slot(offset);
  std::memcpy(s.data(), bytes, kCdxPage);
  size_t i = offset / kCdxPage;
  if (i < laterLength_.size()) laterLength_[i] = 0;
  if (!keepNode && i < nodes_.size()) nodes_[i].reset();
  if (i >= pendingMark_.size()) pendingMark_.resize(i + 1, false);
  if (!pendingMark_[i]) {
    pendingMark_[i] = true;
    pending_.push_back(offset);
  }
  if (offset + kCdxPage > size_) size_ = offset + kCdxPage;
}

namespace {
// The first offset past what a 32-bit page pointer can reach.
constexpr uint64_t kFileLimit = 1ULL << 32;
}  // namespace

bool CdxStore::room(uint32_t pages) const {
  uint64_t end = (size_ + kCdxPage - 1) / kCdxPage * kCdxPage;
  return end + static_cast<uint64_t>(pages) * kCdxPage <= kFileLimit;
}

uint32_t CdxStore::allocate(std::string& fault) {
  std::string ignored;
  const uint8_t* header = page(0, ignored);
  if (header) {
    uint32_t head = cdxLE32(header + 4);
    if (head != 0 && head != kCdxNone) {
      const uint8_t* freePage = page(head, fault);
      if (!freePage) return 0;
      uint32_t next = cdxLE32(freePage);
      if (next != 0 && next != kCdxNone && !validPage(next)) {
        fault = "free-page list points outside the file";
        return 0;
      }
      std::array<uint8_t, kCdxPage> h;
      std::memcpy(h.data(), header, kCdxPage);
      cdxPutLE32(h.data() + 4, next == kCdxNone ? 0 : next);
      put(0, h.data());
      return head;
    }
  }
  if (!room(1)) {
    fault = "the index file has reached its largest size of 4 GiB";
    return 0;
  }
  uint32_t at = static_cast<uint32_t>((size_ + kCdxPage - 1) / kCdxPage * kCdxPage);
  std::array<uint8_t, kCdxPage> zero{};
  put(at, zero.data());
  return at;
}

uint32_t CdxStore::allocateHeader(std::string& fault) {
  if (!room(2)) {
    fault = "the index file has reached its largest size of 4 GiB";
    return 0;
  }
  uint32_t at = static_cast<uint32_t>((size_ + kCdxPage - 1) / kCdxPage * kCdxPage);
  std::array<uint8_t, kCdxPage> zero{};
  put(at, zero.data());
  put(at + kCdxPage, zero.data());
  return at;
}

void CdxStore::release(uint32_t offset) {
  std::string ignored;
  const uint8_t* header = page(0, ignored);
  if (!header) return;
  std::array<uint8_t, kCdxPage> freed{};
  cdxPutLE32(freed.data(), cdxLE32(header + 4));
  std::array<uint8_t, kCdxPage> h;
  std::memcpy(h.data(), header, kCdxPage);
  put(offset, freed.data());
  cdxPutLE32(h.data() + 4, offset);
  put(0, h.data());
}

bool CdxStore::journalEntry(JournalFile& entry, std::string& fault) const {
  entry.path = file_->path();
  entry.size = file_->size();
  entry.regions.clear();
  for (uint32_t off : pending_) {
    if (static_cast<uint64_t>(off) + kCdxPage > entry.size) continue;  // a new page: the old length undoes it
    JournalRegion r;
    r.offset = off;
    r.bytes.resize(kCdxPage);
    if (!file_->readAt(off, r.bytes.data(), kCdxPage)) {
      fault = "page " + std::to_string(off) + " cannot be read for the commit's journal";
      return false;
    }
    entry.regions.push_back(std::move(r));
  }
  return true;
}

bool CdxStore::writePending() {
  // New pages first, so that nothing already in the file points to a page not yet
  // written; then the changed ones in file order; the file header (root of the tag
  // list, free list, change counter) last.
  std::sort(pending_.begin(), pending_.end(), [this](uint32_t a, uint32_t b) {
    bool na = a >= sizeAtOpen_, nb = b >= sizeAtOpen_;
    if (a == 0 || b == 0) return b == 0 && a != 0;
    if (na != nb) return na;
    return a < b;
  });
  // A leaf that could not be encoded leaves the file untouched: nothing is written.
  bool ok = !encodeFailed_;
  for (uint32_t off : pending_)
    if (!encodeLater(off / kCdxPage)) ok = false;
  if (!ok) return false;
  // Pages that follow one another in that order and in the file go out in one write:
  // the same bytes in the same order, with fewer calls.
  std::vector<uint8_t> run;
  for (size_t k = 0; k < pending_.size();) {
    size_t end = k + 1;
    while (end < pending_.size() && pending_[end] == pending_[end - 1] + kCdxPage && pending_[end] != 0) ++end;
    uint32_t off = pending_[k];
    if (end == k + 1) {
      if (!file_->writeAt(off, pages_[off / kCdxPage]->data(), kCdxPage)) return false;
    } else {
      run.resize((end - k) * kCdxPage);
      for (size_t j = k; j < end; ++j)
        std::memcpy(run.data() + (j - k) * kCdxPage, pages_[pending_[j] / kCdxPage]->data(), kCdxPage);
      if (!file_->writeAt(off, run.data(), run.size())) return false;
    }
    k = end;
  }
  return true;
}

void CdxStore::markWritten() {
  for (uint32_t off : pending_) pendingMark_[off / kCdxPage] = false;
  pending_.clear();
  sizeAtOpen_ = size_;
  encodeFailed_ = false;
}

bool CdxStore::flush() {
  if (!writePending()) return false;
  markWritten();
  return true;
}

void CdxStore::forget() {
  pages_.clear();
  nodes_.clear();
  decoded_.clear();
  laterLength_.clear();
  laterTrail_.clear();
  encodeFailed_ = false;
  pending_.clear();
  pendingMark_.clear();
  size_ = file_->size();
  sizeAtOpen_ = size_;
}

CdxNode* CdxStore::cachedNode(uint32_t offset) {
  size_t i = offset / kCdxPage;
  return i < nodes_.size() ? nodes_[i].get() : nullptr;
}

CdxNode* CdxStore::cacheNode(uint32_t offset, CdxNode node) {
  size_t i = offset / kCdxPage;
  if (i >= nodes_.size()) nodes_.resize(i + 1);
  if (nodes_[i]) {
    *nodes_[i] = std::move(node);
  } else {
    nodes_[i] = std::make_unique<CdxNode>(std::move(node));
    decoded_.push_back(static_cast<uint32_t>(i));
  }
  return nodes_[i].get();
}

void CdxStore::trimNodes() {
  if (decoded_.size() <= kNodeLimit) return;
  // Leaves go; interior nodes, a few hundredths of the pages and on every path, stay.
  std::vector<uint32_t> kept;
  for (uint32_t i : decoded_) {
    if (i >= nodes_.size() || !nodes_[i]) continue;
    // A node is dropped only while its page's bytes are at hand to decode it again.
    bool later = i < laterLength_.size() && laterLength_[i] != 0;
    if (nodes_[i]->leaf() && !later && i < pages_.size() && pages_[i]) nodes_[i].reset();
    else kept.push_back(i);
  }
  decoded_ = std::move(kept);
}

}  // namespace rukal
