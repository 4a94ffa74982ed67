// An open CDX compound index file: its tag list, its orders in the order of their
// headers, and the upkeep of every order when a record of the table changes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "data/table/cdx_store.h"
#include "data/table/cdx_tag.h"
#include "data/table/dbf_file.h"
#include "data/table/index.h"

namespace rukal {

// The error subcodes of this driver beyond the common ones.
constexpr int kCdxCorruption = 1012;     // "Corruption detected"
constexpr int kCdxWriteError = 1011;     // "Write error"
constexpr int kCdxNotUpdatable = 1027;   // an order this layer cannot reproduce
constexpr int kCdxUniqueness = 1028;     // a key that a candidate order already holds

class CdxIndex : public IndexFile {
 public:
  // Opens an existing file (see openCdx).
  static std::unique_ptr<CdxIndex> open(const std::string& path, ShareMode mode, const Schema& schema,
                                        int& dosError, RuntimeError& error, DbfFile* table,
                                        std::string* why = nullptr);
  // Creates an empty compound index (no orders) for a table, replacing any file of
  // that name; null with dosError set when the system refused.
  static std::unique_ptr<CdxIndex> create(const std::string& path, const Schema& schema, DbfFile* table,
                                          int& dosError);
  ~CdxIndex() override;

  // IndexFile
  const std::string& path() const override { return path_; }
  size_t orderCount() const override { return tags_.size(); }
  Order& order(size_t i) override { return *tags_[i]; }
  bool canUpdate(RuntimeError& error, uint32_t recno = 0, const uint8_t* newRecord = nullptr) override;
  bool update(uint32_t recno, const uint8_t* oldRecord, const uint8_t* newRecord, RuntimeError& error) override;
  bool remove(uint32_t recno, const uint8_t* record, RuntimeError& error) override;
  bool dirty() const override { return store_ && store_->dirty(); }
  // Due once the pages waiting in this file, or in every open index together, hold half
  // of the program's page memory (cdx_cache.h).
  bool commitDue() const override;
  bool damaged() const override { return damaged_; }
  uint64_t beginLength() const override { return store_->beginSize(); }
  uint64_t pendingLength() const override { return store_->size(); }
  void journalPart(JournalPart& part) override { store_->journalPart(part); }
  void markJournaled() override { store_->markJournaled(); }
  bool writePending(uint32_t records, int& dosError) override;
  void markWritten() override { store_->markWritten(); }
  void markCommitted() override;
  void forgetJournaled() override { store_->forgetJournaled(); }
  void rollback() override;
  bool sync(int& dosError) override;

  // Commits what is pending, with the table when the index was opened with one (for
  // tools and tests that use an index without a work area). False with the error.
  bool commit(RuntimeError& error);
  // The pages the next commit writes.
  size_t pendingPages() const { return store_ ? store_->pendingPages() : 0; }

  CdxTag& tag(size_t i) { return *tags_[i]; }
  // The order of that name (without regard to case), or null.
  CdxTag* find(const std::string& name);

  // Builds a new order from every record of the table and adds it to the tag list; it
  // reaches the file with the next flush.
  bool addTag(const std::string& name, const std::string& keyExpr, const std::string& forExpr, bool unique,
              bool descending, std::string& fault);

  // Verifies one order against the table: its page structure, machine order of its
  // keys, and every record under its current key and FOR condition, nothing else.
  // False with the first fault.
  bool checkOrder(size_t i, std::string& fault);

  // In quiet mode a damaged page is only recorded (lastFault), not raised; for tools.
  void setQuiet(bool quiet) { quiet_ = quiet; }
  const std::string& lastFault() const { return lastFault_; }

 private:
  CdxIndex() = default;
  static std::unique_ptr<CdxIndex> openFile(const std::string& path, ShareMode mode, const Schema& schema,
                                            int& dosError, RuntimeError& error, DbfFile* table, std::string& fault);
  void corrupt(const std::string& fault);
  RuntimeError corruption() const;
  // The check before the first write (once per open) of the first `limit` orders not
  // checked yet: every order's pages sound and, with the table at hand, holding exactly
  // the keys of its records. False when an order is found damaged (it is then named in
  // lastFault); an order sorted by another collation is only made read-only.
  bool verifyAll(size_t limit);
  void verifyFailed(size_t i, const std::string& fault);
  // The check of orders in bounded memory, the table read once for all of them: for
  // each, true when it agrees with its table; false when it does not or something is
  // amiss, which checkOrderExactly then names. With `collect` the records that share
  // a unique order's key with the record it holds are noted for the upkeep.
  std::vector<bool> agree(const std::vector<size_t>& orders, bool collect);
  // The check that gathers and sorts all of the table's entries; names the first fault.
  bool checkOrderExactly(size_t i, std::string& fault);
  bool bumpCounter();
  // Moves the file's change counter once for the changes of the coming commit.
  void countChange();
  // Takes one entry out of order i; a unique order's entry goes to the lowest other
  // record of the key, if any. False with `fault` on a damaged page.
  bool removeEntry(size_t i, const std::string& key, uint32_t recno, std::string& fault);
  // An order found damaged while it changed: the file is marked damaged and `error`
  // says so; answers false.
  bool damagedOrder(const CdxTag& t, const std::string& fault, RuntimeError& error);
  // The keys of every order for a record (for an update: the new ones), taken from
  // what canUpdate computed for the same record when it can.
  bool keysOf(uint32_t recno, const uint8_t* record, RuntimeError& error);

  std::string path_;
  ShareMode mode_ = ShareMode::Exclusive;
  std::unique_ptr<Schema> schema_;
  DbfFile* table_ = nullptr;
  uint8_t codePage_ = 0;
  std::unique_ptr<CdxStore> store_;
  std::unique_ptr<CdxTag> directory_;
  std::vector<std::unique_ptr<CdxTag>> tags_;
  std::vector<bool> verified_;
  bool allVerified_ = false;
  bool writable_ = false;  // every order checked, none refused
  // Each order's key and FOR answer for the record canUpdate was last asked about, so
  // that the update of that record computes no key again.
  struct Keys {
    std::vector<std::string> key;
    std::vector<char> included;
  };
  Keys checked_, old_;
  bool checkedValid_ = false;
  uint32_t checkedRecno_ = 0;
  std::vector<uint8_t> checkedRecord_;
  // For each unique order: the records whose key another record holds in the order,
  // by key (the lowest takes the entry when the holder's key changes). Filled by the
  // check before the first write.
  std::vector<std::unordered_map<std::string, std::vector<uint32_t>>> hidden_;
  // Pages one change may need at most: a split on every level of every order.
  static constexpr uint32_t kGrowthReserve = 256;
  bool counted_ = false;
  bool quiet_ = false;
  bool damaged_ = false;
  std::string lastFault_;
};

}  // namespace rukal
