// The memory of decoded index pages, one budget for every open index of the program
// together: pages are held decoded while they are used, the least recently used clean
// ones are let go when the budget is passed (a page let go is read again from its
// file when next needed), and a page that waits for a commit is never let go. When
// the pages that wait grow past half the budget, the indexes ask for their commit.
#pragma once

#include <cstddef>
#include <cstdint>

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
  size_t bytes = 0;     // what the budget counts for it
  CdxSlot* older = nullptr;  // the clean slots, most recently used first
  CdxSlot* newer = nullptr;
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
  // A slot just used: the most recently used.
  void use(CdxSlot* slot) {
    if (!slot->dirty && slot != newest_) {
      unlink(slot);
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
  CdxSlot* newest_ = nullptr;
  CdxSlot* oldest_ = nullptr;
  size_t held_ = 0;
  size_t dirty_ = 0;
  size_t budget_ = 64u << 20;
};

}  // namespace rukal
