// One DBF file on disk: its header and field list, checked on open, and its records
// read, written and appended in an order that loses nothing: a record reaches the file
// before the header count that covers it, and on an exclusive table the header and the
// records it already counts change only in a commit (commit.h), under its journal.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "data/table/journal.h"
#include "data/table/schema.h"
#include "platform/files.h"
#include "runtime/error.h"

namespace rukal {

class DbfFile {
 public:
  // Opens an existing table in the share mode and checks its header against itself
  // and the file's size. Null on failure: dosError set when the system refused the
  // file, else `error` filled ("Corruption detected" naming the file, subsystem
  // `driver`: "DBFNTX" or "DBFCDX"). A commit that was cut short is undone first; an
  // exclusive open cuts off records beyond the header's count (what a stopped run
  // leaves) and puts the end-of-file mark behind the last record.
  static std::unique_ptr<DbfFile> open(const std::string& path, ShareMode mode, const std::string& driver,
                                       int& dosError, RuntimeError& error);

  // Creates (or empties and rewrites) a dBASE III PLUS table without memo, of no
  // records, open exclusive. Null with dosError set when the system refused; null with
  // dosError 0 and `fault` told why, the file untouched, when the fields cannot make
  // such a table (createFault).
  static std::unique_ptr<DbfFile> create(const std::string& path, const std::vector<Field>& fields,
                                         int& dosError, std::string* fault = nullptr);

  // Only releases the file: whatever no commit has written is not counted.
  ~DbfFile();

  const std::string& path() const { return file_->path(); }
  SharedFile& file() { return *file_; }
  const Schema& schema() const { return schema_; }
  uint8_t version() const { return version_; }
  uint32_t recordCount() const { return count_; }
  // The records that are in the file or held for it: all but an append not yet written.
  uint32_t countWritten() const { return countToCommit(); }
  uint32_t headerLength() const { return headerLength_; }
  bool isVisualFoxPro() const;

  // Reads record recno (1-based) into buffer (schema().recordLength bytes).
  bool readRecord(uint32_t recno, uint8_t* buffer) const;
  // Reads up to `count` records from `first` into buffer, as readRecord gives them, in
  // one read of the file; answers how many were read (fewer at the end of the records
  // written, 0 when the file cannot be read). For checks that stream the whole table.
  uint32_t readRecords(uint32_t first, uint32_t count, uint8_t* buffer) const;
  // True when record recno carries the deletion mark (false when it cannot be read).
  bool deleted(uint32_t recno) const;
  // Writes record recno from buffer. A record beyond the header's count goes to the
  // file at once (the last one with the end-of-file mark behind it); on an exclusive
  // table a record the header already counts is held for the next commit.
  bool writeRecord(uint32_t recno, const uint8_t* buffer);
  // Appends a record: the record and the end-of-file mark first, then the header's
  // count (at once on a shared table, at the next commit on an exclusive one).
  // Advances the autoincrement counters. With `deferred` (exclusive tables only) the
  // record reaches the file with its first writeRecord; until then it is pending.
  bool appendRecord(uint8_t* buffer, uint32_t& recno, bool deferred = false);
  // Takes back a deferred append that has not reached the file.
  void cancelAppend();
  // Fills the autoincrement fields of a new record with their next values.
  void fillAutoincrement(uint8_t* buffer) const;
  // Reads the record count afresh from the file (shared tables); false when it cannot
  // be read or does not fit the file.
  bool refreshCount();

  // The commit's part of the table (see commit.h).
  // True when the header on disk lags behind (appended records, records held back).
  bool dirty() const { return count_ != committed_ || !staged_.empty(); }
  // True when records the header counts wait to be written by a commit.
  bool holdsChanges() const { return !staged_.empty(); }
  // The header on disk, and the file's length as the last commit left it (its records
  // and the end-of-file mark).
  TableMark committedMark() const { return committedMark_; }
  uint64_t committedLength() const { return lengthFor(committed_); }
  // Fixes the header the coming commit writes (its count and today's date), and the
  // file's length once it is written.
  void prepareCommit();
  TableMark commitMark() const { return commitMark_; }
  uint64_t commitLength() const { return lengthFor(countToCommit()); }
  // For the journal: the old bytes of the header and of the records held back that
  // `journaled` does not hold yet (by offset). False when they cannot be read.
  bool journalPart(JournalPart& part, const std::set<uint64_t>& journaled) const;
  // Writes the records beyond the count that an exclusive table holds for one write.
  bool writeAppended();
  // Writes the records beyond the count still held, the records the header counts
  // that changed, the end-of-file mark behind the last record and the prepared header
  // with the autoincrement counters, and cuts off whatever lies beyond.
  bool writeCommit();
  // Once the whole commit is durable: the header on disk counts every record.
  void markCommitted();
  // Takes back the records appended since the last commit beyond the first `keep`
  // (keep at least the committed count, no append pending): they are no longer there.
  void dropAppended(uint32_t keep);
  // The changes since the last commit go: the count, the records held back and the
  // counters as it left them, the file cut back to its records and the end-of-file
  // mark (its header on disk is the committed one). False when the file refused.
  bool rollback();
  // Cuts an exclusive table's file back to its counted records and the end-of-file
  // mark when it holds more, and puts the mark back over another byte in its place.
  bool trimTail();
  // Writes the header's count, last-update date and autoincrement counters.
  bool writeHeader();

 private:
  DbfFile() = default;
  std::unique_ptr<SharedFile> file_;
  Schema schema_;
  uint8_t version_ = 0x03;
  uint32_t count_ = 0;
  uint32_t headerLength_ = 0;
  uint32_t committed_ = 0;  // the count the header on disk holds
  TableMark committedMark_;  // the header on disk
  TableMark commitMark_;     // the header the coming commit writes
  std::vector<uint32_t> committedCounters_;  // the autoincrement counters on disk
  uint64_t lengthFor(uint32_t count) const {
    return headerLength_ + static_cast<uint64_t>(count) * schema_.recordLength + 1;
  }
  uint32_t countToCommit() const { return unwritten_ != 0 ? count_ - 1 : count_; }
  bool writeMark(const TableMark& mark);
  void keepCounters();
  uint32_t unwritten_ = 0;  // an appended record not yet written, or 0
  // Records the header counts, changed and waiting for the commit.
  std::map<uint32_t, std::vector<uint8_t>> staged_;
  bool inPlace(uint32_t recno) const { return file_->mode() == ShareMode::Exclusive && recno <= committed_; }
  // Records beyond the count not yet written, from appendedFirst_ on, for one write.
  static constexpr size_t kAppendedBytes = 256 * 1024;
  std::vector<uint8_t> appended_;
  uint32_t appendedFirst_ = 0;
  uint32_t appendedCount_ = 0;
  const uint8_t* appendedRecord(uint32_t recno) const;
  std::vector<uint8_t> writeBuffer_;
  // Read-ahead for exclusive tables, which nobody else writes: a run of records read
  // in one call, kept current by this file's own writes.
  const uint8_t* cached(uint32_t recno) const;
  void updateCache(uint32_t recno, const uint8_t* buffer);
  mutable std::vector<uint8_t> cache_;
  mutable uint32_t cacheFirst_ = 0;  // the first record in the cache, 0 when empty
  mutable uint32_t cacheCount_ = 0;
};

}  // namespace rukal
