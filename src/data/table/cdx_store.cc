#include "data/table/cdx_store.h"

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

std::array<uint8_t, kCdxPage>& CdxStore::slot(uint32_t offset) { return pages_[offset]; }

void CdxStore::dropRaw(uint32_t offset) {
  if (!pending_.count(offset)) pages_.erase(offset);
}

const uint8_t* CdxStore::page(uint32_t offset, std::string& fault) {
  auto it = pages_.find(offset);
  if (it != pages_.end()) return it->second.data();
  if (!validPage(offset)) {
    fault = "page pointer " + std::to_string(offset) + " outside the file or off a page boundary";
    return nullptr;
  }
  std::array<uint8_t, kCdxPage> buf;
  if (!file_->readAt(offset, buf.data(), kCdxPage)) {
    fault = "page " + std::to_string(offset) + " cannot be read";
    return nullptr;
  }
  auto& s = slot(offset);
  s = buf;
  return s.data();
}

void CdxStore::put(uint32_t offset, const uint8_t* bytes, bool keepNode) {
  auto& s = slot(offset);
  std::memcpy(s.data(), bytes, kCdxPage);
  if (!keepNode) nodes_.erase(offset);
  pending_[offset] = true;
  if (offset + kCdxPage > size_) size_ = offset + kCdxPage;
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
  uint32_t at = static_cast<uint32_t>((size_ + kCdxPage - 1) / kCdxPage * kCdxPage);
  std::array<uint8_t, kCdxPage> zero{};
  put(at, zero.data());
  return at;
}

uint32_t CdxStore::allocateHeader() {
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

bool CdxStore::flush() {
  // New pages first, so that nothing already in the file points to a page not yet
  // written; then the changed ones; the file header (root of the tag list, free list,
  // change counter) last.
  std::vector<uint32_t> order;
  for (auto& [off, _] : pending_)
    if (off >= sizeAtOpen_) order.push_back(off);
  for (auto& [off, _] : pending_)
    if (off < sizeAtOpen_ && off != 0) order.push_back(off);
  if (pending_.count(0)) order.push_back(0);
  bool ok = true;
  for (uint32_t off : order) {
    if (!file_->writeAt(off, pages_[off].data(), kCdxPage)) ok = false;
    if (off >= 2 * kCdxPage && nodes_.count(off)) pages_.erase(off);
  }
  pending_.clear();
  sizeAtOpen_ = size_;
  return ok;
}

void CdxStore::forget() {
  pages_.clear();
  nodes_.clear();
  pending_.clear();
  size_ = file_->size();
  sizeAtOpen_ = size_;
}

CdxNode* CdxStore::cachedNode(uint32_t offset) {
  auto it = nodes_.find(offset);
  return it == nodes_.end() ? nullptr : &it->second;
}

CdxNode* CdxStore::cacheNode(uint32_t offset, CdxNode node) {
  CdxNode& slotNode = nodes_[offset];
  slotNode = std::move(node);
  return &slotNode;
}

}  // namespace rukal
