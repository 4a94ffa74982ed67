#include "data/table/read_cursor.h"

#include <cstring>

#include "data/table/record.h"
#include "data/table/table.h"
#include "runtime/settings.h"

namespace rukal {

ReadCursor::ReadCursor(Table& table)
    : table_(table), length_(static_cast<size_t>(table.schema().recordLength)), record_(length_, ' ') {}

uint32_t ReadCursor::count() const { return table_.lastRec(); }

const uint8_t* ReadCursor::buffered(uint32_t recno) const {
  const uint8_t* buffer = table_.currentBuffer();
  return buffer && table_.recno() == recno ? buffer : nullptr;
}

bool ReadCursor::read(uint32_t recno) {
  if (recno < 1 || recno > count()) return false;
  // The record the table holds in its buffer is seen as the table sees it, written or
  // not; the others as the table's file reads them (the changes it holds included).
  if (const uint8_t* buffer = buffered(recno)) {
    std::memcpy(record_.data(), buffer, length_);
  } else if (!table_.dbf().readRecord(recno, record_.data())) {
    return false;
  }
  recno_ = recno;
  return true;
}

Value ReadCursor::get(const Field& field) const {
  if (recno_ == 0) return Nil{};
  return readField(table_.schema(), field, record_.data());
}

std::vector<uint32_t> ReadCursor::visibleRecords() {
  std::vector<uint32_t> records;
  const uint32_t n = count();
  records.reserve(n);
  const bool hide = settings().deleted;
  const DbfFile& dbf = table_.dbf();
  for (uint32_t r = 1; r <= n; ++r) {
    if (!hide) {
      records.push_back(r);
      continue;
    }
    // A record that cannot be read is not known to be deleted, as the table takes it.
    const uint8_t* buffer = buffered(r);
    if (!(buffer ? buffer[0] == '*' : dbf.deleted(r))) records.push_back(r);
  }
  return records;
}

}  // namespace rukal
