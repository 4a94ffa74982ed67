// The records of an .xls workbook stream (BIFF8, and BIFF5 where it differs): each
// record is a type and a length of at most a few kilobytes, and a record too long for
// that goes on in CONTINUE records right behind it. A cursor reads a record's data
// and its continuations as one sequence, with the rule for texts split between them
// (each continued piece of characters starts with its own width byte). Every read is
// checked against the record's end.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rukal {

namespace biff {
constexpr uint16_t kFormula = 0x0006;
constexpr uint16_t kEof = 0x000A;
constexpr uint16_t kDateMode = 0x0022;
constexpr uint16_t kFilePass = 0x002F;
constexpr uint16_t kContinue = 0x003C;
constexpr uint16_t kWindow1 = 0x003D;
constexpr uint16_t kCodePage = 0x0042;
constexpr uint16_t kBoundSheet = 0x0085;
constexpr uint16_t kMulRk = 0x00BD;
constexpr uint16_t kMulBlank = 0x00BE;
constexpr uint16_t kRString = 0x00D6;
constexpr uint16_t kXf = 0x00E0;
constexpr uint16_t kSst = 0x00FC;
constexpr uint16_t kLabelSst = 0x00FD;
constexpr uint16_t kBlank = 0x0201;
constexpr uint16_t kNumber = 0x0203;
constexpr uint16_t kLabel = 0x0204;
constexpr uint16_t kBoolErr = 0x0205;
constexpr uint16_t kString = 0x0207;
constexpr uint16_t kArray = 0x0221;
constexpr uint16_t kTable = 0x0236;
constexpr uint16_t kRk = 0x027E;
constexpr uint16_t kFormat = 0x041E;
constexpr uint16_t kSharedFormula = 0x04BC;
constexpr uint16_t kBof = 0x0809;

constexpr uint16_t kBiff8 = 0x0600;
constexpr uint16_t kBiff5 = 0x0500;
constexpr uint16_t kGlobals = 0x0005;
constexpr uint16_t kWorksheet = 0x0010;
}  // namespace biff

// One record: its type, where it starts in the stream, and its data (without the
// four bytes of type and length).
struct BiffRecord {
  uint16_t type = 0;
  size_t offset = 0;
  std::string_view data;
};

// The records of a workbook stream, one after another from a position.
class BiffStream {
 public:
  explicit BiffStream(std::string_view stream, size_t from = 0) : stream_(stream), at_(from) {}
  // The next record; false at the end of the stream. A record that passes the end of
  // the stream raises a WorkbookFault.
  bool next(BiffRecord& record);
  // The stream position of the record that next() gives next.
  size_t position() const { return at_; }
  std::string_view stream() const { return stream_; }

 private:
  std::string_view stream_;
  size_t at_;
};

// How BIFF5 byte texts become code page 437: the workbook's code page (CODEPAGE).
class ByteTexts {
 public:
  // Sets the code page; a WorkbookFault for one the program cannot convert.
  void setCodePage(uint16_t codePage);
  // The bytes as code page 437.
  std::string toCp437(std::string_view bytes) const;

 private:
  uint16_t codePage_ = 1252;
};

// Reads one record's data and then the data of the CONTINUE records that follow it.
class RecordCursor {
 public:
  RecordCursor(std::string_view stream, const BiffRecord& record);

  uint8_t u8();
  uint16_t u16();
  uint32_t u32();
  double f64();
  // Skips n bytes, across continuations.
  void skip(uint64_t n);
  // True when nothing is left of the record or its continuations.
  bool atEnd();

  // A BIFF8 text of `count` characters stored one byte (highByte false) or two bytes
  // each, the width byte repeated at the start of each continuation, as code page 437.
  std::string unicodeChars(uint32_t count, bool highByte);
  // A BIFF8 text with a 16-bit count and a width byte (XLUnicodeString).
  std::string unicodeString();
  // A BIFF8 text with an 8-bit count and a width byte (ShortXLUnicodeString).
  std::string shortUnicodeString();
  // A BIFF5 text of `count` bytes in the workbook's code page.
  std::string byteChars(uint32_t count, const ByteTexts& texts);

 private:
  // Makes at least one byte of the current piece available, moving to the next
  // continuation when the piece is used up; false when there is none.
  bool more();
  [[noreturn]] void ended() const;

  std::string_view stream_;
  std::string_view piece_;
  size_t next_;  // stream position of the record after the current piece
};

// The number of an RK value: a 30-bit integer or the high 30 bits of a double,
// divided by 100 when its lowest bit says so.
double rkNumber(uint32_t rk);

}  // namespace rukal
