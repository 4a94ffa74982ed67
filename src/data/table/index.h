// What the work areas ask of an open index file and its orders. The CDX driver
// implements it; the work areas navigate, seek and keep the orders current through it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "data/table/dbf_file.h"
#include "data/table/journal.h"
#include "data/table/schema.h"
#include "platform/files.h"
#include "runtime/error.h"
#include "runtime/value.h"

namespace rukal {

// One entry of an order: a key in the order's byte form and its record number.
struct OrderEntry {
  std::string key;
  uint32_t recno = 0;
};

// One order (tag) of an index file. Entries run in the order's own sequence
// (descending orders backwards). Moves take any (key, recno) pair, so a position stays
// meaningful after the orders change. A move that meets a damaged page raises
// "Corruption detected" through the error report and answers false.
class Order {
 public:
  virtual ~Order() = default;
  virtual const std::string& name() const = 0;
  virtual int keyLength() const = 0;
  // 'C' character, 'N' numeric, 'D' date, 'L' logical, or the field type of a binary key.
  virtual char keyType() const = 0;

  virtual bool first(OrderEntry& at) = 0;
  virtual bool last(OrderEntry& at) = 0;
  // The first entry after `at` in the order's sequence; false when none.
  virtual bool next(OrderEntry& at) = 0;
  // The last entry before `at`; false when none.
  virtual bool prev(OrderEntry& at) = 0;

  // Makes the byte form of a seek value (a text for character orders); false when the
  // value cannot be a key of this order. Longer texts are cut to the key length.
  virtual bool seekKey(const Value& value, std::string& key) const = 0;
  // The first entry whose key begins with `key` (a shorter key is a prefix; trailing
  // blanks count), or false when none does.
  virtual bool seek(std::string_view key, OrderEntry& at) = 0;

  // The entry a record has in this order now: false when the FOR condition leaves it
  // out (or, for a unique order, when another record holds its key).
  virtual bool entryOf(const uint8_t* record, uint32_t recno, OrderEntry& entry) = 0;

  // The number of entries, and the 1-based place of an entry (for the grid).
  virtual uint64_t count() = 0;
  virtual uint64_t rank(const OrderEntry& at) = 0;
};

// An open index file with its orders, in the order their headers lie in the file.
class IndexFile {
 public:
  virtual ~IndexFile() = default;
  virtual const std::string& path() const = 0;
  virtual size_t orderCount() const = 0;
  virtual Order& order(size_t i) = 0;

  // Asked before a record is appended or changed: false, with the error to raise, when
  // an order cannot be kept current exactly (an expression, collation or key type this
  // layer cannot reproduce, or a damaged file). Nothing has been written then. Given
  // the record as it is about to be written (and its number; for an append the number
  // it will get), it also refuses a key that a candidate order already holds and a key
  // that cannot be computed exactly.
  virtual bool canUpdate(RuntimeError& error, uint32_t recno = 0, const uint8_t* newRecord = nullptr) = 0;
  // Puts a record's new keys into every order: an append when oldRecord is null, else
  // a change from oldRecord. False, with the error to raise, when the file is found
  // damaged on the way.
  virtual bool update(uint32_t recno, const uint8_t* oldRecord, const uint8_t* newRecord,
                      RuntimeError& error) = 0;
  // Takes a record's keys out of every order (a record appended since the last
  // commit and taken back); false, with the error to raise, when the file is found
  // damaged on the way.
  virtual bool remove(uint32_t recno, const uint8_t* record, RuntimeError& error) = 0;

  // The index's part of the table's commits (commit.h). Changes to an exclusive file
  // gather in memory until the table commits them (in a transaction, they may spill
  // to the file under its journal first); a shared file is never written.
  // True when changes wait in memory to be written.
  virtual bool dirty() const = 0;
  // True when the changes in memory have grown so far that they are due to be written.
  virtual bool commitDue() const = 0;
  // True when the file was found damaged: what waits in memory may not be written.
  virtual bool damaged() const = 0;
  // The file's length when the changes began, and once the pending pages are written.
  virtual uint64_t beginLength() const = 0;
  virtual uint64_t pendingLength() const = 0;
  // For a journal segment: the old bytes of the pending pages that the file held when
  // the changes began and no segment holds yet, read while the segment is written.
  virtual void journalPart(JournalPart& part) = 0;
  // The pages of the last journalPart are in a durable segment.
  virtual void markJournaled() = 0;
  // Writes the pending pages (new pages, changed pages, the file's header last), none
  // naming a record beyond `records` (what the table's file holds); false with the
  // DOS code when the system refused. They stay pending until markWritten.
  virtual bool writePending(uint32_t records, int& dosError) = 0;
  // The pending pages are in the file (a spill): the changes go on.
  virtual void markWritten() = 0;
  // The whole commit is durable: the changes begin anew from the file as it is.
  virtual void markCommitted() = 0;
  // The journal is gone without a commit (what it protected was put back on disk and
  // stays in memory): nothing is journaled any more.
  virtual void forgetJournaled() = 0;
  // The file was put back as the changes found it: what memory holds of them goes,
  // the orders are read afresh and checked again before the next write.
  virtual void rollback() = 0;
  // Makes what was written durable; false with the DOS code.
  virtual bool sync(int& dosError) = 0;
};

// Opens a CDX file for a table of this structure in the table's share mode. On failure
// answers null: with dosError set when the system refused the file, else with `error`
// describing the fault (subsystem "DBFCDX", "Corruption detected" and the file name).
// With the table itself the driver also knows the table's code page (for UPPER and
// LOWER beyond ASCII), checks before the first write that each order holds exactly
// the keys of the table's records (an order that has drifted is not written into), and
// can find another holder of a unique key.
std::unique_ptr<IndexFile> openCdx(const std::string& path, ShareMode mode, const Schema& schema,
                                   int& dosError, RuntimeError& error, DbfFile* table = nullptr);

}  // namespace rukal
