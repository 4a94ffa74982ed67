// The pages of one open CDX file: read through a cache, checked for place and
// alignment before use, held in memory once changed until the table's commit writes
// them in an order that keeps the file readable, with new pages taken from the
// free-page list before the file grows. Page offsets are 32-bit: the file never grows
// past 4 GiB.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "data/table/cdx_page.h"
#include "data/table/journal.h"
#include "platform/files.h"

namespace rukal {

class CdxStore {
 public:
  explicit CdxStore(std::unique_ptr<SharedFile> file);

  const std::string& path() const { return file_->path(); }
  SharedFile& file() { return *file_; }
  uint64_t size() const { return size_; }

  // True when `offset` can be the start of a page of `bytes` inside the file (aligned).
  bool validPage(uint32_t offset, uint32_t bytes = kCdxPage) const;

  // The page's bytes, or null with `fault` when the page lies outside the file.
  const uint8_t* page(uint32_t offset, std::string& fault);
  // Replaces a page's bytes (kept until flush). With keepNode the decoded node cached
  // for the page is the caller's and already matches the bytes.
  void put(uint32_t offset, const uint8_t* bytes, bool keepNode = false);
  // Marks a page whose cached leaf has changed as waiting to be written, its bytes to
  // be encoded from the node only when they are next needed (read, trimmed or
  // written): a leaf that takes many keys between two writes is encoded once.
  void putLater(uint32_t offset, int keyLength, uint8_t trail);
  // The number of pages waiting to be written.
  size_t pendingPages() const { return pending_.size(); }
  // A page for new use: the head of the free list, else a new page at the end; 0 with
  // `fault` when the file would pass its 4 GiB.
  uint32_t allocate(std::string& fault);
  // Puts a page on the free list.
  void release(uint32_t offset);
  // Two consecutive new pages for a tag header; 0 with `fault` as allocate.
  uint32_t allocateHeader(std::string& fault);
  // True when the file can still grow by `pages` pages within its 4 GiB.
  bool room(uint32_t pages) const;

  // For the commit's journal: the file's length and the old bytes of every pending
  // page that the file already holds. False with `fault` when they cannot be read.
  bool journalEntry(JournalFile& entry, std::string& fault) const;
  // Writes the pending pages: new pages first, then changed ones, the file header
  // last. False when the system refused a write (its DOS code in file().lastError());
  // the pages stay pending then.
  bool writePending();
  // Once the commit is complete: nothing is pending any more.
  void markWritten();
  // writePending and markWritten, for a file written without a table's commit.
  bool flush();
  bool dirty() const { return !pending_.empty(); }
  // Forgets cached pages (another process may have changed the file).
  void forget();
  // On a file shared with other programs nothing read stays cached from one operation
  // to the next: each starts from the file as it is.
  void setShared(bool shared) { shared_ = shared; }
  bool shared() const { return shared_; }
  void sync() {
    if (shared_ && pending_.empty()) forget();
  }

  // Decoded nodes, kept beside the raw pages; the pointers stay valid until the page
  // is written without keepNode, the cache is forgotten or trimmed.
  CdxNode* cachedNode(uint32_t offset);
  CdxNode* cacheNode(uint32_t offset, CdxNode node);
  // Drops the decoded leaves when more than a few thousand nodes have gathered (their
  // raw pages stay, so a node is decoded again without reading the file). Only between
  // operations: no node pointer may be held across it.
  void trimNodes();

 private:
  using Raw = std::array<uint8_t, kCdxPage>;
  Raw& slot(uint32_t offset);
  // Encodes a page marked by putLater into its raw bytes; false when it does not fit.
  bool encodeLater(size_t i);
  bool isPending(uint32_t offset) const;
  std::unique_ptr<SharedFile> file_;
  uint64_t size_ = 0;
  uint64_t sizeAtOpen_ = 0;
  bool shared_ = false;
  // Indexed by page number (offset / 512): raw bytes, decoded nodes, pending marks.
  std::vector<std::unique_ptr<Raw>> pages_;
  std::vector<std::unique_ptr<CdxNode>> nodes_;
  std::vector<uint32_t> decoded_;  // page numbers given a node since the last trim
  static constexpr size_t kNodeLimit = 8192;
  std::vector<bool> pendingMark_;
  // Pages marked by putLater: the key length (0 when the raw bytes are current) and
  // the fill byte to encode them with.
  std::vector<uint8_t> laterLength_;
  std::vector<uint8_t> laterTrail_;
  bool encodeFailed_ = false;
  std::vector<uint32_t> pending_;
};

}  // namespace rukal
