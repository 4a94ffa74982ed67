// A read-only view of an open table's records, for the data grid and what is built on
// it (its report and export). It sees what the table sees: the table's own count of
// records, and the current record as the table's buffer holds it, changed or appended
// and perhaps not written yet. It never moves the table, writes, locks or raises an
// error: a record it cannot read is told by the result, and the grid shows blanks.
#pragma once

#include <cstdint>
#include <vector>

#include "data/table/schema.h"
#include "runtime/value.h"

namespace rukal {

class Table;

class ReadCursor {
 public:
  // A cursor over the table; it only reads, through the table's own file object (with
  // the changes that object holds for the next commit), each record when asked for.
  explicit ReadCursor(Table& table);

  // The number of records as the table counts them (LASTREC).
  uint32_t count() const;
  // Reads record recno; false, with nothing read, when it cannot be read.
  bool read(uint32_t recno);
  // The number of the record read last, 0 before the first.
  uint32_t recno() const { return recno_; }
  // A field of the record read last (one of the table's fields).
  Value get(const Field& field) const;
  // True when the record read last carries the deletion mark.
  bool deleted() const { return recno_ != 0 && record_[0] == '*'; }

  // The records that a navigation in record-number order visits: all of them, less
  // the deleted ones while deleted records are hidden.
  std::vector<uint32_t> visibleRecords();

 private:
  // The table's buffer when recno is its current record, else null.
  const uint8_t* buffered(uint32_t recno) const;

  Table& table_;
  size_t length_;
  std::vector<uint8_t> record_;
  uint32_t recno_ = 0;
};

}  // namespace rukal
