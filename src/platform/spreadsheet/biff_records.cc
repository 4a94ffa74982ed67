#include "platform/spreadsheet/biff_records.h"

#include <cstring>

#include "platform/spreadsheet/automation_error.h"
#include "runtime/codepage.h"

namespace rukal {
namespace {

// Windows-1252 from 0x80 to 0x9F; the rest of it is Latin-1. The five bytes it leaves
// undefined keep their Latin-1 control code, which code page 437 turns into "?".
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

uint16_t le16(const char* p) {
  return static_cast<uint16_t>(static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[1]) << 8);
}

}  // namespace

bool BiffStream::next(BiffRecord& record) {
  if (at_ >= stream_.size()) return false;
  if (stream_.size() - at_ < 4) workbookFault("the workbook file is damaged (its last record is cut short)");
  uint16_t type = le16(stream_.data() + at_);
  uint16_t length = le16(stream_.data() + at_ + 2);
  if (stream_.size() - at_ - 4 < length)
    workbookFault("the workbook file is damaged (a record passes the end of the workbook stream)");
  record.type = type;
  record.offset = at_;
  record.data = stream_.substr(at_ + 4, length);
  at_ += 4 + static_cast<size_t>(length);
  return true;
}

void ByteTexts::setCodePage(uint16_t codePage) {
  switch (codePage) {
    case 367:    // ASCII
    case 437:    // the program's own
    case 1252:   // Windows Latin 1
    case 32769:  // Windows Latin 1, as Excel 95 names it
      codePage_ = codePage == 32769 ? 1252 : codePage;
      return;
    default:
      workbookFault("the workbook's code page " + std::to_string(codePage) + " is not supported");
  }
}

std::string ByteTexts::toCp437(std::string_view bytes) const {
  if (codePage_ == 437) return std::string(bytes);
  std::string utf8;
  utf8.reserve(bytes.size());
  for (char ch : bytes) {
    unsigned char b = static_cast<unsigned char>(ch);
    char32_t cp = b;
    if (b >= 0x80 && b <= 0x9F && codePage_ == 1252) cp = kWindows1252High[b - 0x80];
    appendUtf8(utf8, cp);
  }
  return utf8ToCp437(utf8);
}

RecordCursor::RecordCursor(std::string_view stream, const BiffRecord& record)
    : stream_(stream), piece_(record.data), next_(record.offset + 4 + record.data.size()) {}

bool RecordCursor::more() {
  while (piece_.empty()) {
    if (stream_.size() - next_ < 4 || le16(stream_.data() + next_) != biff::kContinue) return false;
    uint16_t length = le16(stream_.data() + next_ + 2);
    if (stream_.size() - next_ - 4 < length)
      workbookFault("the workbook file is damaged (a record passes the end of the workbook stream)");
    piece_ = stream_.substr(next_ + 4, length);
    next_ += 4 + static_cast<size_t>(length);
  }
  return true;
}

void RecordCursor::ended() const { workbookFault("the workbook file is damaged (a record ends before its data)"); }

bool RecordCursor::atEnd() { return !more(); }

uint8_t RecordCursor::u8() {
  if (!more()) ended();
  uint8_t v = static_cast<uint8_t>(piece_[0]);
  piece_.remove_prefix(1);
  return v;
}

uint16_t RecordCursor::u16() {
  if (piece_.size() >= 2) {
    uint16_t v = le16(piece_.data());
    piece_.remove_prefix(2);
    return v;
  }
  uint16_t lo = u8();
  return static_cast<uint16_t>(lo | u8() << 8);
}

uint32_t RecordCursor::u32() {
  uint32_t lo = u16();
  return lo | static_cast<uint32_t>(u16()) << 16;
}

double RecordCursor::f64() {
  char bytes[8];
  for (char& b : bytes) b = static_cast<char>(u8());
  double v;
  std::memcpy(&v, bytes, sizeof v);  // the file is little-endian, as this machine
  return v;
}

void RecordCursor::skip(uint64_t n) {
  while (n > 0) {
    if (!more()) ended();
    size_t step = n < piece_.size() ? static_cast<size_t>(n) : piece_.size();
    piece_.remove_prefix(step);
    n -= step;
  }
}

std::string RecordCursor::unicodeChars(uint32_t count, bool highByte) {
  std::string utf8;
  utf8.reserve(count);
  char16_t pendingHigh = 0;
  auto put = [&](char16_t unit) {
    if (pendingHigh) {
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        appendUtf8(utf8, 0x10000 + ((static_cast<char32_t>(pendingHigh) - 0xD800) << 10) + (unit - 0xDC00));
        pendingHigh = 0;
        return;
      }
      appendUtf8(utf8, U'?');
      pendingHigh = 0;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) pendingHigh = unit;
    else if (unit >= 0xDC00 && unit <= 0xDFFF) appendUtf8(utf8, U'?');
    else appendUtf8(utf8, unit);
  };
  for (uint32_t i = 0; i < count; ++i) {
    if (piece_.empty()) {
      // The characters go on in a continuation, which starts with their width.
      if (!more()) ended();
      highByte = (u8() & 0x01) != 0;
      if (!more()) ended();
    }
    if (highByte) put(u16());
    else put(static_cast<unsigned char>(u8()));
  }
  if (pendingHigh) appendUtf8(utf8, U'?');
  return utf8ToCp437(utf8);
}

std::string RecordCursor::unicodeString() {
  uint16_t count = u16();
  uint8_t flags = u8();
  return unicodeChars(count, (flags & 0x01) != 0);
}

std::string RecordCursor::shortUnicodeString() {
  uint8_t count = u8();
  uint8_t flags = u8();
  return unicodeChars(count, (flags & 0x01) != 0);
}

std::string RecordCursor::byteChars(uint32_t count, const ByteTexts& texts) {
  std::string bytes;
  bytes.reserve(count);
  while (bytes.size() < count) {
    if (!more()) ended();
    size_t take = std::min<size_t>(piece_.size(), count - bytes.size());
    bytes.append(piece_.substr(0, take));
    piece_.remove_prefix(take);
  }
  return texts.toCp437(bytes);
}

double rkNumber(uint32_t rk) {
  double v;
  if (rk & 0x02) {
    v = static_cast<double>(static_cast<int32_t>(rk) >> 2);
  } else {
    uint64_t bits = static_cast<uint64_t>(rk & 0xFFFFFFFCu) << 32;
    std::memcpy(&v, &bits, sizeof v);
  }
  return (rk & 0x01) ? v / 100 : v;
}

}  // namespace rukal
