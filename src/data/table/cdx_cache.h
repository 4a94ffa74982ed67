// The memory of decoded index pages, one budget for every open index of the program
// together: pages are held decoded while they are used, the least recently used clean
// ones are let go when the budget is passed (a page let go is read again from its
// file when next needed), and a page that waits for a commit is never let go. When
// the pages that wait grow past half the budget, the indexes ask for their commit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "data/table/cdx_page.h"

namespace rukal {

// The budget in bytes (64 MB unless set) and its setting.
size_t cdxMemoryBudget();
void setCdxMemoryBudget(size_t bytes);
// What the pages of every open index hold now, and how much of it waits for a commit.
size_t cdxMemoryHeld();
size_t cdxMemoryDirty();

class CdxStore;

// One decoded page held by a store.
struct CdxSlot {
  CdxStore* store = nullptr;
  uint32_t page = 0;
  uint8_t trail = 0;    // the fill byte of the order's keys, for writing the page
  bool dirty = false;   // changed since the file last had it
  bool tagList = false; // a page of the tag list, whose entries name tag headers
  bool linked = false;  // in the list of use (a dirty slot may stay there until trim meets it)
  size_t bytes = 0;     // what the budget counts for it
  CdxSlot* older = nullptr;  // the slots by their last use, the most recent first
  CdxSlot* newer = nullptr;
  uint64_t used = 0;         // the page memory's count of uses when it was last moved up
  CdxNode node;
};

class CdxCache {
 public:
  static CdxCache& instance();

  size_t budget() const { return budget_; }
  void setBudget(size_t bytes) { budget_ = bytes; }
  size_t held() const { return held_; }
  size_t dirty() const { return dirty_; }

  // A new slot, counted and (when clean) the most recently used.
  void add(CdxSlot* slot);
  // A slot its store drops.
  void remove(CdxSlot* slot);
  // A new slot for a store, and one it no longer needs (its node emptied).
  CdxSlot* newSlot();
  void freeSlot(CdxSlot* slot);
  // A slot just used: the most recently used. A slot moved up not long ago stays where
  // it is, so that the pages on every path (used all the time) cost no list changes.
  void use(CdxSlot* slot) {
    ++uses_;
    if (uses_ - slot->used > kStillRecent) {
      if (slot->linked) unlink(slot);
      link(slot);
    }
  }
  void setDirty(CdxSlot* slot, bool dirty);
  // Counts the slot's node again after it changed size.
  void recount(CdxSlot* slot);
  // Bytes held outside slots (raw pages), never let go by trim.
  void hold(long bytes) { held_ = static_cast<size_t>(static_cast<long>(held_) + bytes); }
  // Lets go the least recently used clean slots of every store until what is held
  // fits the budget. Only between operations: no node pointer may be held across it.
  void trim();

 private:
  void link(CdxSlot* slot);
  void unlink(CdxSlot* slot);
  static constexpr uint64_t kStillRecent = 256;
  CdxSlot* newest_ = nullptr;
  CdxSlot* oldest_ = nullptr;
  uint64_t uses_ = 0;
  // Slots are made in blocks and kept for reuse.
  std::vector<std::unique_ptr<CdxSlot[]>> blocks_;
  std::vector<CdxSlot*> spare_;
  size_t held_ = 0;
  size_t dirty_ = 0;
  size_t budget_ = 64u << 20;
};

}  // namespace rukal
