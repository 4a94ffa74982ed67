// One DBF file on disk: its header and field list, checked on open, and its records
// read, written and appended in an order that loses nothing (a record reaches the file
// before the header count that covers it).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/table/schema.h"
#include "platform/files.h"
#include "runtime/error.h"

namespace rukal {

class DbfFile {
 public:
  // Opens an existing table in the share mode and checks its header against itself
  // and the file's size. Null on failure: dosError set when the system refused the
  // file, else `error` filled ("Corruption detected" naming the file, subsystem
  // `driver`: "DBFNTX" or "DBFCDX").
  static std::unique_ptr<DbfFile> open(const std::string& path, ShareMode mode, const std::string& driver,
                                       int& dosError, RuntimeError& error);

  // Creates (or empties and rewrites) a dBASE III PLUS table without memo, of no
  // records, open exclusive. Null with dosError set when the system refused; null with
  // dosError 0 and `fault` told why, the file untouched, when the fields cannot make
  // such a table (createFault).
  static std::unique_ptr<DbfFile> create(const std::string& path, const std::vector<Field>& fields,
                                         int& dosError, std::string* fault = nullptr);

  ~DbfFile();

  const std::string& path() const { return file_->path(); }
  SharedFile& file() { return *file_; }
  const Schema& schema() const { return schema_; }
  uint8_t version() const { return version_; }
  uint32_t recordCount() const { return count_; }
  uint32_t headerLength() const { return headerLength_; }
  bool isVisualFoxPro() const;

  // Reads record recno (1-based) into buffer (schema().recordLength bytes).
  bool readRecord(uint32_t recno, uint8_t* buffer) const;
  // True when record recno carries the deletion mark (false when it cannot be read).
  bool deleted(uint32_t recno) const;
  // Writes record recno from buffer.
  bool writeRecord(uint32_t recno, const uint8_t* buffer);
  // Appends a record: the record and the end-of-file mark first, then the header's
  // count and date (at once on a shared table, at the latest when an exclusive one is
  // closed). Advances the autoincrement counters. With `deferred` (exclusive tables
  // only) the record reaches the file with its first writeRecord, in one write with
  // the end-of-file mark; until then the header does not count it.
  bool appendRecord(uint8_t* buffer, uint32_t& recno, bool deferred = false);
  // Takes back a deferred append that has not reached the file.
  void cancelAppend();
  // Fills the autoincrement fields of a new record with their next values.
  void fillAutoincrement(uint8_t* buffer) const;
  // Reads the record count afresh from the file (shared tables).
  bool refreshCount();
  // Writes the header's count, last-update date and autoincrement counters.
  bool writeHeader();
  // True when the header on disk lags behind (an exclusive table's appends).
  bool headerDirty() const { return headerDirty_; }

 private:
  DbfFile() = default;
  std::unique_ptr<SharedFile> file_;
  Schema schema_;
  uint8_t version_ = 0x03;
  uint32_t count_ = 0;
  uint32_t headerLength_ = 0;
  uint32_t pending_ = 0;  // an appended record not yet written, or 0
  bool headerDirty_ = false;
  bool dirtyBeforePending_ = false;  // headerDirty_ before the pending append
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
