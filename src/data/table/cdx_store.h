// The pages of one open CDX file: checked for place and alignment before use, node
// pages held decoded under the program's page memory (cdx_cache.h), the few others
// (file header, tag headers, free pages) as raw bytes. A changed page stays in memory
// until the table's commit writes it, in an order that keeps the file readable; new
// pages are taken from the free-page list before the file grows. Page offsets are
// 32-bit: the file never grows past 4 GiB.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "data/table/cdx_cache.h"
#include "data/table/cdx_page.h"
#include "data/table/journal.h"
#include "platform/files.h"

namespace rukal {

class CdxStore {
 public:
  // A store over an open file of `size` bytes.
  CdxStore(std::unique_ptr<SharedFile> file, uint64_t size);
  ~CdxStore();
  CdxStore(const CdxStore&) = delete;
  CdxStore& operator=(const CdxStore&) = delete;

  const std::string& path() const { return file_->path(); }
  SharedFile& file() { return *file_; }
  uint64_t size() const { return size_; }

  // True when `offset` can be the start of a page of `bytes` inside the file (aligned).
  bool validPage(uint32_t offset, uint32_t bytes = kCdxPage) const;

  // A page's bytes, or null with `fault` when the page lies outside the file. Valid
  // until the next call of the store.
  const uint8_t* page(uint32_t offset, std::string& fault);
  // Replaces a page's bytes; it waits for the next commit.
  void put(uint32_t offset, const uint8_t* bytes);

  // The node of a page of an order whose keys have keyLength bytes and fill byte
  // `trail`, decoded on first use and then held; null with `fault` when the page is
  // damaged or held for an order of another key form. The pointer stays valid until
  // the next trim of the page memory or forget.
  // `tagList` marks the pages of the tag list, whose entries name tag headers.
  CdxNode* node(uint32_t offset, int keyLength, uint8_t trail, std::string& fault, bool tagList = false);
  // The same node for a scan of a whole order: one already held, else decoded into
  // `scratch`, and kept only while the page memory has room for it without letting
  // any page go.
  const CdxNode* peek(uint32_t offset, int keyLength, uint8_t trail, CdxNode& scratch, std::string& fault,
                      bool tagList = false);
  // Makes `node` the page's content; it waits for the next commit.
  CdxNode* putNode(uint32_t offset, CdxNode node, uint8_t trail, bool tagList = false);
  // A node held for the page changed in place: it waits for the next commit.
  void changed(uint32_t offset);

  // The number of pages waiting to be written, and the memory they hold.
  size_t pendingPages() const { return pending_.size(); }
  size_t dirtyBytes() const { return dirtyBytes_; }
  // A page for new use: the head of the free list, else a new page at the end; 0 with
  // `fault` when the file would pass its 4 GiB.
  uint32_t allocate(std::string& fault);
  // Puts a page on the free list.
  void release(uint32_t offset);
  // Two consecutive new pages for a tag header; 0 with `fault` as allocate.
  uint32_t allocateHeader(std::string& fault);
  // True when the file can still grow by `pages` pages within its 4 GiB.
  bool room(uint32_t pages) const;
  // `pages` new zeroed pages at the file's end, pending; the first one's offset, or 0
  // with `fault` when the file would pass its 4 GiB.
  uint32_t appendPages(uint32_t pages, std::string& fault);

  // The file's length when the changes began (at the open or the last commit).
  uint64_t beginSize() const { return sizeAtBegin_; }
  // For a journal segment: the places of the pending pages that the file held when
  // the changes began and that no segment holds yet; their old bytes are read from the
  // file as the segment is written (through readOld).
  void journalPart(JournalPart& part);
  // The pages of the last journalPart are in a durable segment.
  void markJournaled();
  // The journal that held them is gone without a commit: no page is journaled.
  void forgetJournaled();
  // Writes the pending pages: new pages first, then changed ones, the file header
  // last. No leaf may name a record beyond `records`, the records its table's file
  // holds. False when the system refused a write (its DOS code in file().lastError())
  // or a node no longer fits its page; the pages stay pending then.
  bool writePending(uint32_t records = UINT32_MAX);
  // The pending pages are in the file: nothing is pending any more.
  void markWritten();
  // Once the commit is complete: the changes begin anew from the file as it is.
  void markCommitted();
  // writePending and markCommitted, for a file written without a table's commit (a
  // new file not yet in place, or one opened without its table).
  bool writeWithoutJournal();
  bool dirty() const { return !pending_.empty(); }
  // Forgets every page held (another process may have changed the file).
  void forget();
  // On a file shared with other programs nothing read stays held from one operation
  // to the next: each starts from the file as it is.
  void setShared(bool shared) { shared_ = shared; }
  bool shared() const { return shared_; }
  void dropReadsIfShared() {
    if (shared_ && pending_.empty()) forget();
  }

  // For the page memory: the change of this store's pending bytes, and a clean slot
  // it lets go.
  void countDirty(long bytes) { dirtyBytes_ = static_cast<size_t>(static_cast<long>(dirtyBytes_) + bytes); }
  void letGo(CdxSlot* slot);

 private:
  using Raw = std::array<uint8_t, kCdxPage>;
  bool isPending(uint32_t offset) const {
    size_t i = offset / kCdxPage;
    return i < pendingMark_.size() && pendingMark_[i];
  }
  void markPending(uint32_t offset);
  CdxSlot* slotAt(uint32_t offset) const {
    size_t i = offset / kCdxPage;
    return i < held_.size() ? held_[i].slot : nullptr;
  }
  // A slot for a node just decoded from the page at `offset`.
  CdxSlot* keep(uint32_t offset, uint8_t trail, CdxNode&& decoded, bool tagList);
  void dropSlot(uint32_t offset);
  void dropRaw(uint32_t offset);
  // Reads a page the file holds, through a read-ahead window; false when it cannot.
  bool readPage(uint32_t offset, uint8_t* out);
  // readPage of a page checked for place first; false with `fault`.
  bool readChecked(uint32_t offset, uint8_t* out, std::string& fault);
  // True when a held slot is of an order with that key form; else false with `fault`.
  bool sameForm(const CdxSlot* slot, int keyLength, uint8_t trail, std::string& fault) const;
  std::unique_ptr<SharedFile> file_;
  uint64_t size_ = 0;
  uint64_t sizeAtOpen_ = 0;   // the file's length as last written (new pages lie beyond)
  uint64_t sizeAtBegin_ = 0;  // its length when the changes began
  // Pages whose old bytes a segment of the journal holds (by page number), and those
  // the last journalPart named.
  std::vector<bool> journaledMark_;
  std::vector<uint32_t> toJournal_;
  bool shared_ = false;
  // A decoded page held, by page number (offset / 512): its slot, and where its node's
  // entries lay when it was kept or last changed (every change of a node passes through
  // changed or putNode, which set it again). The entries' first lines are asked for
  // together with the slot, so that reaching a node held waits on memory once rather
  // than for the slot and then for its entries; the address is only ever prefetched,
  // never read through.
  struct Held {
    CdxSlot* slot = nullptr;
    const void* entries = nullptr;
  };
  std::vector<Held> held_;
  long tableBytes_ = 0;  // what held_ takes, counted in the page memory
  // Makes slot the page's (null: none), with its node's entries as they lie now.
  void hold(size_t i, CdxSlot* slot) { held_[i] = Held{slot, slot ? slot->node.entryBlock() : nullptr}; }
  void prefetchHeld(size_t i) const {
    if (const char* at = static_cast<const char*>(held_[i].entries))
      for (int line = 0; line < kHintLines; ++line) __builtin_prefetch(at + 64 * line);
  }
  // The loops of a commit over its pending pages ask for the slots (and, when encoding,
  // the entries) of the pages a few places ahead, so that their waits overlap.
  void prefetchAhead(size_t k, bool entries) const {
    constexpr size_t kAhead = 4;
    if (k + kAhead >= pending_.size()) return;
    size_t i = pending_[k + kAhead] / kCdxPage;
    if (i >= held_.size() || !held_[i].slot) return;
    __builtin_prefetch(held_[i].slot);
    if (entries) prefetchHeld(i);
  }
  // Fourteen lines (896 bytes) hold the record numbers and keys of most nodes; more
  // measured slower, fewer too.
  static constexpr int kHintLines = 14;
  std::unordered_map<uint32_t, Raw> raw_;
  Raw encoded_;  // a node page's bytes handed out by page()
  std::vector<bool> pendingMark_;
  std::vector<uint32_t> pending_;
  size_t dirtyBytes_ = 0;
  // Pages read ahead of their use: whole orders are usually laid out in file order, a
  // level of the tree after another, so that a walk reads a few runs side by side.
  struct Window {
    uint64_t start = 0;
    size_t length = 0;
    uint64_t used = 0;
    std::vector<uint8_t> bytes;
  };
  static constexpr size_t kWindows = 4;
  std::array<Window, kWindows> windows_;
  uint64_t windowUses_ = 0;
  uint32_t lastRead_ = kCdxNone;
  void dropWindows() {
    for (Window& w : windows_) w.length = 0;
  }
  // The old bytes of the commit's journal: its spans (pages near one another, read in
  // one call) and the one read last.
  bool readOld(uint64_t offset, uint8_t* out, size_t n);
  struct Span {
    uint64_t start = 0;
    size_t length = 0;
  };
  std::vector<Span> spans_;
  size_t spanAt_ = 0;
  Window span_;
};

}  // namespace rukal
