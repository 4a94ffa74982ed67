#include "data/table/cdx_cache.h"

#include "data/table/cdx_store.h"

namespace rukal {

CdxCache& CdxCache::instance() {
  // Never destroyed: tables still open at the program's end close after every static.
  static CdxCache* cache = new CdxCache;
  return *cache;
}

size_t cdxMemoryBudget() { return CdxCache::instance().budget(); }

void setCdxMemoryBudget(size_t bytes) { CdxCache::instance().setBudget(bytes); }

size_t cdxMemoryHeld() { return CdxCache::instance().held(); }

size_t cdxMemoryDirty() { return CdxCache::instance().dirty(); }

CdxSlot* CdxCache::newSlot() {
  if (spare_.empty()) {
    constexpr size_t kBlock = 256;
    blocks_.emplace_back(new CdxSlot[kBlock]);
    for (size_t i = kBlock; i-- > 0;) spare_.push_back(&blocks_.back()[i]);
  }
  CdxSlot* slot = spare_.back();
  spare_.pop_back();
  return slot;
}

void CdxCache::freeSlot(CdxSlot* slot) {
  slot->node = CdxNode();
  slot->store = nullptr;
  slot->dirty = false;
  slot->linked = false;
  slot->older = slot->newer = nullptr;
  spare_.push_back(slot);
}

void CdxCache::link(CdxSlot* slot) {
  slot->used = uses_;
  slot->linked = true;
  slot->newer = nullptr;
  slot->older = newest_;
  if (newest_) newest_->newer = slot;
  newest_ = slot;
  if (!oldest_) oldest_ = slot;
}

void CdxCache::unlink(CdxSlot* slot) {
  if (slot->newer) slot->newer->older = slot->older;
  else if (newest_ == slot) newest_ = slot->older;
  if (slot->older) slot->older->newer = slot->newer;
  else if (oldest_ == slot) oldest_ = slot->newer;
  slot->older = slot->newer = nullptr;
  slot->linked = false;
}

void CdxCache::add(CdxSlot* slot) {
  slot->bytes = sizeof(CdxSlot) - sizeof(CdxNode) + slot->node.memoryBytes();
  held_ += slot->bytes;
  if (slot->dirty) {
    dirty_ += slot->bytes;
    slot->store->countDirty(static_cast<long>(slot->bytes));
  }
  link(slot);
}

void CdxCache::remove(CdxSlot* slot) {
  held_ -= slot->bytes;
  if (slot->dirty) {
    dirty_ -= slot->bytes;
    slot->store->countDirty(-static_cast<long>(slot->bytes));
  }
  if (slot->linked) unlink(slot);
}

// A slot that becomes dirty stays where it is in the list of use (trim passes it
// over); one that becomes clean again goes back into the list if trim took it out.
void CdxCache::setDirty(CdxSlot* slot, bool dirty) {
  if (slot->dirty == dirty) return;
  slot->dirty = dirty;
  long bytes = static_cast<long>(slot->bytes);
  dirty_ = static_cast<size_t>(static_cast<long>(dirty_) + (dirty ? bytes : -bytes));
  slot->store->countDirty(dirty ? bytes : -bytes);
  if (!dirty && !slot->linked) link(slot);
}

void CdxCache::recount(CdxSlot* slot) {
  size_t bytes = sizeof(CdxSlot) - sizeof(CdxNode) + slot->node.memoryBytes();
  if (bytes == slot->bytes) return;
  long delta = static_cast<long>(bytes) - static_cast<long>(slot->bytes);
  held_ = static_cast<size_t>(static_cast<long>(held_) + delta);
  if (slot->dirty) {
    dirty_ = static_cast<size_t>(static_cast<long>(dirty_) + delta);
    slot->store->countDirty(delta);
  }
  slot->bytes = bytes;
}

void CdxCache::trim() {
  while (held_ > budget_ && oldest_) {
    CdxSlot* slot = oldest_;
    unlink(slot);
    // A page that waits for a commit is never let go; it rejoins the list once clean.
    if (slot->dirty) continue;
    held_ -= slot->bytes;
    slot->store->letGo(slot);
  }
}

}  // namespace rukal
