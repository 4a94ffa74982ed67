#include "data/table/cdx_store.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "data/table/coding.h"

namespace rukal {

namespace {

// The first offset past what a 32-bit page pointer can reach.
constexpr uint64_t kFileLimit = 1ULL << 32;
// What a raw page costs the page memory, its map entry included.
constexpr long kRawBytes = static_cast<long>(kCdxPage + 64);
// Pages read in one call when an order is read in file order, and written in one call.
constexpr size_t kRunPages = 128;
// How far apart pages of a commit may lie and still be read (for the journal) or
// written in one call. The write gap is one page of the system's cache (4 KB): the
// unchanged pages written back with their neighbours mostly share a cache page with
// them, which reaches the disk whole either way.
constexpr uint32_t kReadGap = 16;
constexpr uint32_t kWriteGap = 8;

}  // namespace

CdxStore::CdxStore(std::unique_ptr<SharedFile> file, uint64_t size)
    : file_(std::move(file)), size_(size), sizeAtOpen_(size), sizeAtBegin_(size) {}

CdxStore::~CdxStore() { forget(); }

bool CdxStore::validPage(uint32_t offset, uint32_t bytes) const {
  if (offset % kCdxPage != 0) return false;
  return static_cast<uint64_t>(offset) + bytes <= size_;
}

void CdxStore::markPending(uint32_t offset) {
  size_t i = offset / kCdxPage;
  if (i >= pendingMark_.size()) pendingMark_.resize(i + 1, false);
  if (!pendingMark_[i]) {
    pendingMark_[i] = true;
    pending_.push_back(offset);
  }
  if (offset + kCdxPage > size_) size_ = offset + kCdxPage;
}

void CdxStore::dropSlot(uint32_t offset) {
  CdxSlot* slot = slotAt(offset);
  if (!slot) return;
  CdxCache::instance().remove(slot);
  hold(offset / kCdxPage, nullptr);
  CdxCache::instance().freeSlot(slot);
}

void CdxStore::dropRaw(uint32_t offset) {
  if (raw_.erase(offset) != 0) CdxCache::instance().hold(-kRawBytes);
}

void CdxStore::letGo(CdxSlot* slot) {
  hold(slot->page / kCdxPage, nullptr);
  CdxCache::instance().freeSlot(slot);
}

bool CdxStore::readPage(uint32_t offset, uint8_t* out) {
  for (Window& w : windows_) {
    if (w.length > 0 && offset >= w.start && offset + kCdxPage <= w.start + w.length) {
      std::memcpy(out, w.bytes.data() + (offset - w.start), kCdxPage);
      w.used = ++windowUses_;
      return true;
    }
  }
  // A page right after a run read ahead, or right after the last page read alone, is
  // read with the pages that follow it in one call; any other page is read alone.
  Window* into = nullptr;
  if (!shared_) {
    for (Window& w : windows_)
      if (w.length > 0 && offset == w.start + w.length) into = &w;
    if (!into && offset == lastRead_ + kCdxPage) {
      into = &windows_[0];
      for (Window& w : windows_)
        if (w.used < into->used) into = &w;
    }
  }
  lastRead_ = offset;
  if (!into) return file_->readAt(offset, out, kCdxPage);
  into->bytes.resize(kRunPages * kCdxPage);
  size_t got = 0;
  if (!file_->readSome(offset, into->bytes.data(), into->bytes.size(), got)) got = 0;
  into->start = offset;
  into->length = got / kCdxPage * kCdxPage;
  into->used = ++windowUses_;
  if (into->length == 0) return false;
  std::memcpy(out, into->bytes.data(), kCdxPage);
  return true;
}

bool CdxStore::readChecked(uint32_t offset, uint8_t* out, std::string& fault) {
  if (!validPage(offset)) {
    fault = "page pointer " + std::to_string(offset) + " outside the file or off a page boundary";
    return false;
  }
  if (!readPage(offset, out)) {
    fault = "page " + std::to_string(offset) + " cannot be read";
    return false;
  }
  return true;
}

bool CdxStore::sameForm(const CdxSlot* slot, int keyLength, uint8_t trail, std::string& fault) const {
  if (slot->node.keyLength() == keyLength && slot->trail == trail) return true;
  fault = "page " + std::to_string(slot->page) + " belongs to an order of another key form";
  return false;
}

const uint8_t* CdxStore::page(uint32_t offset, std::string& fault) {
  auto it = raw_.find(offset);
  if (it != raw_.end()) return it->second.data();
  if (CdxSlot* slot = slotAt(offset); slot && offset % kCdxPage == 0) {
    if (!encodeCdxNode(slot->node, slot->node.keyLength(), slot->trail, encoded_.data())) {
      fault = "page " + std::to_string(offset) + " no longer fits its entries";
      return nullptr;
    }
    return encoded_.data();
  }
  Raw buf;
  if (!readChecked(offset, buf.data(), fault)) return nullptr;
  Raw& kept = raw_[offset];
  kept = buf;
  CdxCache::instance().hold(kRawBytes);
  return kept.data();
}

void CdxStore::put(uint32_t offset, const uint8_t* bytes) {
  dropSlot(offset);
  auto [it, added] = raw_.try_emplace(offset);
  if (added) CdxCache::instance().hold(kRawBytes);
  std::memcpy(it->second.data(), bytes, kCdxPage);
  markPending(offset);
}

CdxNode* CdxStore::node(uint32_t offset, int keyLength, uint8_t trail, std::string& fault, bool tagList) {
  if (CdxSlot* slot = slotAt(offset)) {
    prefetchHeld(offset / kCdxPage);
    if (!sameForm(slot, keyLength, trail, fault)) return nullptr;
    CdxCache::instance().use(slot);
    return &slot->node;
  }
  CdxNode decoded;
  auto it = raw_.find(offset);
  if (it != raw_.end()) {
    if (!decodeCdxNode(it->second.data(), keyLength, trail, decoded, fault)) return nullptr;
    dropRaw(offset);
  } else {
    Raw buf;
    if (!readChecked(offset, buf.data(), fault) || !decodeCdxNode(buf.data(), keyLength, trail, decoded, fault))
      return nullptr;
  }
  return &keep(offset, trail, std::move(decoded), tagList)->node;
}

CdxSlot* CdxStore::keep(uint32_t offset, uint8_t trail, CdxNode&& decoded, bool tagList) {
  size_t i = offset / kCdxPage;
  if (i >= held_.size()) {
    held_.resize(i + 1);
    // The table of slots by page counts in the page memory as the pages do.
    long bytes = static_cast<long>(held_.capacity() * sizeof(Held));
    CdxCache::instance().hold(bytes - tableBytes_);
    tableBytes_ = bytes;
  }
  CdxSlot* slot = CdxCache::instance().newSlot();
  slot->store = this;
  slot->page = offset;
  slot->trail = trail;
  slot->dirty = isPending(offset);
  slot->tagList = tagList;
  slot->node = std::move(decoded);
  hold(i, slot);
  CdxCache::instance().add(slot);
  return slot;
}

const CdxNode* CdxStore::peek(uint32_t offset, int keyLength, uint8_t trail, CdxNode& scratch, std::string& fault,
                              bool tagList) {
  if (CdxSlot* slot = slotAt(offset)) {
    prefetchHeld(offset / kCdxPage);
    return sameForm(slot, keyLength, trail, fault) ? &slot->node : nullptr;
  }
  auto it = raw_.find(offset);
  if (it != raw_.end()) return decodeCdxNode(it->second.data(), keyLength, trail, scratch, fault) ? &scratch : nullptr;
  Raw buf;
  if (!readChecked(offset, buf.data(), fault)) return nullptr;
  if (!decodeCdxNode(buf.data(), keyLength, trail, scratch, fault)) return nullptr;
  // While the page memory has room the node read is kept, so that a scan (the check
  // before the first write above all) reads the pages the writes after it need; it is
  // never kept at the cost of a page held already.
  CdxCache& cache = CdxCache::instance();
  if (!shared_ && cache.held() + sizeof(CdxSlot) + scratch.memoryBytes() <= cache.budget())
    return &keep(offset, trail, std::move(scratch), tagList)->node;
  return &scratch;
}

CdxNode* CdxStore::putNode(uint32_t offset, CdxNode node, uint8_t trail, bool tagList) {
  dropRaw(offset);
  markPending(offset);
  if (CdxSlot* slot = slotAt(offset)) {
    slot->node = std::move(node);
    slot->trail = trail;
    changed(offset);
    return &slot->node;
  }
  // Marked pending above, so the new slot waits for the commit.
  return &keep(offset, trail, std::move(node), tagList)->node;
}

void CdxStore::changed(uint32_t offset) {
  CdxSlot* slot = slotAt(offset);
  if (!slot) return;
  markPending(offset);
  CdxCache& cache = CdxCache::instance();
  cache.setDirty(slot, true);
  cache.recount(slot);
  hold(offset / kCdxPage, slot);  // a change may have moved the entries
}

bool CdxStore::room(uint32_t pages) const {
  uint64_t end = (size_ + kCdxPage - 1) / kCdxPage * kCdxPage;
  return end + static_cast<uint64_t>(pages) * kCdxPage <= kFileLimit;
}

uint32_t CdxStore::allocate(std::string& fault) {
  std::string ignored;
  const uint8_t* header = page(0, ignored);
  if (header) {
    uint32_t head = decodeFixed32(header + 4);
    if (head != 0 && head != kCdxNone) {
      if (head < 2 * kCdxPage || !validPage(head)) {
        fault = "free-page list points outside the file";
        return 0;
      }
      const uint8_t* freePage = page(head, fault);
      if (!freePage) return 0;
      uint32_t next = decodeFixed32(freePage);
      if (next != 0 && next != kCdxNone && (next < 2 * kCdxPage || !validPage(next))) {
        fault = "free-page list points outside the file";
        return 0;
      }
      std::array<uint8_t, kCdxPage> h;
      std::memcpy(h.data(), page(0, ignored), kCdxPage);
      encodeFixed32(h.data() + 4, next == kCdxNone ? 0 : next);
      put(0, h.data());
      return head;
    }
  }
  return appendPages(1, fault);
}

uint32_t CdxStore::allocateHeader(std::string& fault) { return appendPages(2, fault); }

uint32_t CdxStore::appendPages(uint32_t pages, std::string& fault) {
  if (!room(pages)) {
    fault = "the index file has reached its largest size of 4 GiB";
    return 0;
  }
  uint32_t at = static_cast<uint32_t>((size_ + kCdxPage - 1) / kCdxPage * kCdxPage);
  std::array<uint8_t, kCdxPage> zero{};
  for (uint32_t i = 0; i < pages; ++i) put(at + i * kCdxPage, zero.data());
  return at;
}

void CdxStore::release(uint32_t offset) {
  std::string ignored;
  const uint8_t* header = page(0, ignored);
  if (!header) return;
  std::array<uint8_t, kCdxPage> h;
  std::memcpy(h.data(), header, kCdxPage);
  std::array<uint8_t, kCdxPage> freed{};
  encodeFixed32(freed.data(), decodeFixed32(h.data() + 4));
  put(offset, freed.data());
  encodeFixed32(h.data() + 4, offset);
  put(0, h.data());
}

void CdxStore::journalPart(JournalPart& part) {
  part.regions.clear();
  part.bytes.clear();
  toJournal_.clear();
  for (uint32_t off : pending_) {
    // A page beyond the file as the changes found it needs no old bytes: the old
    // length undoes it; one journaled already keeps the bytes it had first.
    size_t i = off / kCdxPage;
    if (static_cast<uint64_t>(off) + kCdxPage > sizeAtBegin_) continue;
    if (i < journaledMark_.size() && journaledMark_[i]) continue;
    toJournal_.push_back(off);
  }
  std::vector<uint32_t>& old = toJournal_;
  std::sort(old.begin(), old.end());
  // Pages that follow one another are one region; their old bytes are read while the
  // journal is written, pages near one another in one call (a span).
  spans_.clear();
  for (size_t k = 0; k < old.size();) {
    size_t end = k + 1;
    while (end < old.size() && old[end] - old[end - 1] <= kReadGap * kCdxPage &&
           old[end] + kCdxPage - old[k] <= kRunPages * kCdxPage)
      ++end;
    spans_.push_back({old[k], old[end - 1] + kCdxPage - old[k]});
    for (size_t j = k; j < end;) {
      size_t last = j + 1;
      while (last < end && old[last] == old[last - 1] + kCdxPage) ++last;
      part.regions.push_back({old[j], 0, (last - j) * kCdxPage});
      j = last;
    }
    k = end;
  }
  spanAt_ = 0;
  span_.length = 0;
  part.read = [this](uint64_t offset, uint8_t* out, size_t n) { return readOld(offset, out, n); };
}

void CdxStore::markJournaled() {
  for (uint32_t off : toJournal_) {
    size_t i = off / kCdxPage;
    if (i >= journaledMark_.size()) journaledMark_.resize(i + 1, false);
    journaledMark_[i] = true;
  }
  toJournal_.clear();
}

void CdxStore::forgetJournaled() {
  journaledMark_.clear();
  toJournal_.clear();
}

bool CdxStore::readOld(uint64_t offset, uint8_t* out, size_t n) {
  // Regions are asked for in file order: the span that holds one is read whole once.
  if (span_.length == 0 || offset < span_.start || offset + n > span_.start + span_.length) {
    while (spanAt_ < spans_.size() && spans_[spanAt_].start + spans_[spanAt_].length < offset + n) ++spanAt_;
    if (spanAt_ == spans_.size() || offset < spans_[spanAt_].start) return false;
    span_.start = spans_[spanAt_].start;
    span_.length = spans_[spanAt_].length;
    span_.bytes.resize(span_.length);
    if (!file_->readAt(span_.start, span_.bytes.data(), span_.length)) {
      span_.length = 0;
      return false;
    }
  }
  std::memcpy(out, span_.bytes.data() + (offset - span_.start), n);
  return true;
}

bool CdxStore::writePending(uint32_t records) {
  // New pages first, so that nothing already in the file points to a page not yet
  // written; then the changed ones in file order; the file header (root of the tag
  // list, free list, change counter) last.
  std::sort(pending_.begin(), pending_.end(), [this](uint32_t a, uint32_t b) {
    bool na = a >= sizeAtOpen_, nb = b >= sizeAtOpen_;
    if (a == 0 || b == 0) return b == 0 && a != 0;
    if (na != nb) return na;
    return a < b;
  });
  // A node that no longer fits its page leaves the file untouched: nothing is written.
  for (size_t k = 0; k < pending_.size(); ++k) {
    prefetchAhead(k, false);
    CdxSlot* slot = slotAt(pending_[k]);
    if (slot && !cdxNodeFits(slot->node, slot->trail)) return false;
    // Measured by the fit: no page reaches the file naming a record that is not there
    // (the tag list's entries name tag headers, not records).
    assert(!slot || !slot->node.leaf() || slot->tagList || slot->node.maxRec <= records);
  }
  // What is read from now on must come from the file as this commit leaves it.
  dropWindows();
  // Pages that follow one another in that order and in the file go out in one write,
  // and so do pages of the old file a few pages apart: the pages between them are read
  // first and written back as the file has them, which changes none of their bytes,
  // so that a commit makes fewer calls.
  std::vector<uint8_t> run;
  for (size_t k = 0; k < pending_.size();) {
    uint32_t first = pending_[k];
    bool old = first != 0 && first + kCdxPage <= sizeAtOpen_;
    size_t end = k + 1;
    while (end < pending_.size() && pending_[end] != 0 && pending_[end] > pending_[end - 1] &&
           pending_[end] + kCdxPage - first <= kRunPages * kCdxPage &&
           (pending_[end] == pending_[end - 1] + kCdxPage ||
            (old && pending_[end] + kCdxPage <= sizeAtOpen_ && pending_[end] - pending_[end - 1] <= kWriteGap * kCdxPage)))
      ++end;
    size_t bytes = pending_[end - 1] + kCdxPage - first;
    run.resize(bytes);
    if (bytes != (end - k) * kCdxPage && !file_->readAt(first, run.data(), bytes)) return false;
    for (size_t j = k; j < end; ++j) {
      prefetchAhead(j, true);
      uint32_t off = pending_[j];
      uint8_t* out = run.data() + (off - first);
      if (CdxSlot* slot = slotAt(off)) {
        if (!encodeCdxNode(slot->node, slot->node.keyLength(), slot->trail, out)) return false;
      } else {
        auto it = raw_.find(off);
        if (it == raw_.end()) return false;
        std::memcpy(out, it->second.data(), kCdxPage);
      }
    }
    if (!file_->writeAt(first, run.data(), run.size())) return false;
    k = end;
  }
  return true;
}

void CdxStore::markWritten() {
  CdxCache& cache = CdxCache::instance();
  for (size_t k = 0; k < pending_.size(); ++k) {
    prefetchAhead(k, false);
    uint32_t off = pending_[k];
    pendingMark_[off / kCdxPage] = false;
    if (CdxSlot* slot = slotAt(off)) cache.setDirty(slot, false);
  }
  pending_.clear();
  sizeAtOpen_ = size_;
}

void CdxStore::markCommitted() {
  markWritten();
  sizeAtBegin_ = size_;
  forgetJournaled();
}

bool CdxStore::writeWithoutJournal() {
  if (!writePending()) return false;
  markCommitted();
  return true;
}

void CdxStore::forget() {
  CdxCache& cache = CdxCache::instance();
  for (Held& h : held_) {
    CdxSlot*& slot = h.slot;
    if (!slot) continue;
    cache.remove(slot);
    cache.freeSlot(slot);
    slot = nullptr;
  }
  std::vector<Held>().swap(held_);
  cache.hold(-tableBytes_);
  tableBytes_ = 0;
  cache.hold(-kRawBytes * static_cast<long>(raw_.size()));
  raw_.clear();
  pending_.clear();
  pendingMark_.clear();
  dropWindows();
  uint64_t size = 0;
  if (file_->size(size)) size_ = size;
  sizeAtOpen_ = size_;
  sizeAtBegin_ = size_;
  forgetJournaled();
}

}  // namespace rukal
