// An open table: a DBF file in a work area under an alias, with its current record
// buffered, its open index files and controlling order, and its record locks. The
// work-area operations and the GUI's data grid act on it.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "data/table/commit.h"
#include "data/table/dbf_file.h"
#include "data/table/index.h"
#include "data/table/journal.h"
#include "data/table/record.h"

namespace rukal {

class Transaction;

class Table {
 public:
  Table(std::unique_ptr<DbfFile> dbf, std::string alias, std::string driver);
  // Only releases the files and locks: close() writes, the destructor never does.
  ~Table();
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  const std::string& alias() const { return alias_; }
  // "DBFNTX" or "DBFCDX", the driver's name in messages.
  const std::string& driver() const { return driver_; }
  const std::string& path() const { return dbf_->path(); }
  const Schema& schema() const { return dbf_->schema(); }
  bool shared() const { return dbf_->file().mode() == ShareMode::Shared; }
  DbfFile& dbf() { return *dbf_; }
  // The current record's bytes as the program sees them, changed or newly appended and
  // perhaps not written yet; null at the end position (the grid's read-only cursor).
  const uint8_t* currentBuffer() const { return eof_ ? nullptr : buffer_.data(); }

  // The record number of the current record; recordCount() + 1 at the end position.
  uint32_t recno() const { return recno_; }
  bool eof() const { return eof_; }
  bool bof() const { return bof_; }
  bool found() const { return found_; }
  // The highest record number (LASTREC).
  uint32_t lastRec() const { return dbf_->recordCount(); }
  bool deleted() const { return !eof_ && buffer_[0] == '*'; }

  // Moves in the controlling order (record-number order without one), passing over
  // deleted records while they are hidden.
  void goTop();
  void goBottom();
  // Moves n records forwards (or back for n < 0); answers how many moves were made.
  long skip(long n);
  // Goes to a record by number (the grid's bookmark); the end position when out of range.
  void goTo(uint32_t recno);

  // The current record's fields.
  Value get(const Field& field) const { return readField(schema(), field, buffer_.data()); }
  // Writes a field of the current record; nothing at the end position. Errors are
  // raised by the caller from the result, but for Refused, raised here already.
  WriteResult put(const Field& field, const Value& value);

  // Appends a blank record and makes it current. False when a shared table's locks
  // could not be had (the caller sets the sharing-failure status; the table stays
  // where it was) or when the append failed otherwise (raised; the table is then at
  // the end position, so that no field write lands on another record).
  bool append(bool& lockFailure);
  // RLOCK on the current record, DBUNLOCK.
  bool lock();
  void unlock();

  // Writes the changed current record and its new keys; false when an index refused
  // or the write failed (the error has been raised; the change is taken back). Index
  // pages that have grown due are committed (in a transaction, spilled).
  bool flush();

  // Commits the table (data/table/commit.h): the current record, then the header and
  // the index pages as one durable step. In a transaction only the record is written:
  // the transaction commits the rest. False when it failed (raised, answered with
  // Default).
  bool commit();
  // True when every order of the table can be kept current; else false with the error.
  bool canWrite(RuntimeError& error);

  // The transaction the table is in (transaction.h), or null; set by the transaction.
  Transaction* transaction() const { return transaction_; }
  void setTransaction(Transaction* transaction) { transaction_ = transaction; }
  // What a commit writes of this table.
  CommitTable commitFilesOf();
  // Spills the pending pages of the table's index files, inside a transaction (its
  // errors raised: Retry tries again). False when they could not be written.
  bool spillPages();
  // Takes back the records appended since the last commit beyond the first `keep`
  // (the current record, changed or appended, dropped first when it is one of them,
  // else written): their keys leave every order and the table goes to its end
  // position. False when an order could not
  // be changed (raised; with `quiet` only written to error.log).
  bool takeBack(uint32_t keep, bool quiet = false);
  // Puts the table back as its last commit left it: the files from the journal where
  // pages were spilled to them, the memory without the changes since. False with
  // `fault` when the files could not be put back: the journal stays for the next open,
  // and the table takes no more commits.
  bool rollback(std::string& fault);
  // Closes: the current record, a durable commit, the locks released. With `quiet`
  // (the program is ending already) a failure is only written to error.log. False
  // when something could not be written; a ProgramEnd answered on the way is thrown
  // once the table is wholly closed.
  bool close(bool quiet = false);
  // How many writes of this table have been refused or failed since it was opened.
  uint64_t failures() const { return failures_; }

  // Index files and the controlling order.
  void addIndex(std::unique_ptr<IndexFile> index);
  size_t indexCount() const { return indexes_.size(); }
  IndexFile& index(size_t i) { return *indexes_[i]; }
  Order* controlling() const { return controlling_; }
  void setControlling(Order* order) { controlling_ = order; }
  // Seeks a key on the controlling order (which the caller has checked); sets found.
  bool seek(const std::string& key);

  // The place of the current record among the visible records of the order, and
  // their count (the grid's scroll bar).
  uint64_t keyPosition();
  uint64_t keyCount();

  // A line for error.log: alias, file, record, orders.
  std::string describe() const;

 private:
  bool visible(uint32_t recno);
  // The first (top) or last visible record of the order.
  void goEdge(bool top);
  void load(uint32_t recno);
  void toEnd();
  bool readInto(uint32_t recno, std::vector<uint8_t>& buffer);
  // The entry of the current record in the controlling order.
  bool currentEntry(OrderEntry& entry);
  // Moves one step in the controlling order from the current record; false at the end.
  bool step(bool forward);
  bool raiseIndexError(const RuntimeError& error);
  // Takes back the change of the current record after a refusal or a failed write.
  void dropChange();
  // The commit of the files alone (the record written already).
  bool commitChanges(bool quiet);

  // After a commit that failed: what it wrote goes back from the journal, the changes
  // stay in memory for the next commit; the error's detail says how it went.
  void undoCommit(RuntimeError& error);
  // Raises (or, quiet, only logs) a failure; answers the choice.
  ErrorChoice failure(const RuntimeError& error, bool quiet = false);

  std::unique_ptr<DbfFile> dbf_;
  std::string alias_;
  std::string driver_;
  std::vector<std::unique_ptr<IndexFile>> indexes_;
  Order* controlling_ = nullptr;
  std::vector<uint8_t> buffer_;    // the current record as the program sees it
  std::vector<uint8_t> original_;  // the current record as it was read (for the orders)
  uint32_t recno_ = 1;
  bool eof_ = true;
  bool bof_ = false;
  bool found_ = false;
  bool changed_ = false;
  bool fresh_ = false;  // appended, its keys not yet in the orders
  OrderEntry entry_;    // where the current record stands in the controlling order
  std::set<uint32_t> locks_;
  uint64_t failures_ = 0;
  bool quiet_ = false;  // closing while the program ends: failures are only logged
  Journal journal_;     // the journal of the changes since the last commit
  Transaction* transaction_ = nullptr;
  std::string broken_;  // why the files could not be put back, when they could not
};

}  // namespace rukal
