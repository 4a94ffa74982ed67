// Workbooks in the older .xls format: the compound file's Workbook stream (BIFF8) or
// Book stream (BIFF5), read by the program itself. The workbook's globals give the
// sheets, the shared strings, the number formats and cell formats, the date system,
// the active tab and the code page; each sheet's records give its cells, which are
// kept (an .xls sheet holds at most 65536 rows of 256 columns) compactly, texts by
// their index. Numbers and their date decision, error codes and texts go through the
// same functions as the .xlsx reader's, so that both formats give the same values.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>

#include "platform/spreadsheet/automation_error.h"
#include "platform/spreadsheet/biff_records.h"
#include "platform/spreadsheet/cell_address.h"
#include "platform/spreadsheet/cell_error.h"
#include "platform/spreadsheet/compound_file.h"
#include "platform/spreadsheet/number_format.h"
#include "platform/spreadsheet/serial_date.h"
#include "platform/spreadsheet/workbook_file.h"

namespace rukal {
namespace {

// The largest .xls file read; the program holds it and its workbook stream while
// it reads the globals.
constexpr uint64_t kMaxXlsFile = 1ull << 30;

constexpr const char* kProtected = "the workbook is protected by a password";

// Texts kept one after another, each found by its number.
class TextPool {
 public:
  uint32_t add(const std::string& text) {
    if (text_.size() + text.size() > 0xFFFFFFFFull) workbookFault("the workbook holds more text than the program accepts");
    text_.append(text);
    ends_.push_back(static_cast<uint32_t>(text_.size()));
    return static_cast<uint32_t>(ends_.size() - 1);
  }
  size_t size() const { return ends_.size(); }
  std::string get(uint32_t i) const {
    uint32_t start = i == 0 ? 0 : ends_[i - 1];
    return text_.substr(start, ends_[i] - start);
  }

 private:
  std::string text_;
  std::vector<uint32_t> ends_;
};

// What the globals of a workbook stream give.
struct Globals {
  bool biff5 = false;
  bool date1904 = false;
  size_t activeTab = 0;
  ByteTexts byteTexts;
  TextPool sharedStrings;
  std::vector<bool> dateXf;  // for each cell format: whether it shows dates
  struct Sheet {
    std::string name;
    uint32_t offset;  // of the sheet's BOF record in the stream
    bool worksheet;
  };
  std::vector<Sheet> sheets;
};

enum class Kind : uint8_t { Number, DateNumber, Logical, Error, SharedText, OwnText, Fault };

// One stored cell; `index` is the logical, the error code, the text's number or the
// fault's text number, by kind.
struct XlsCell {
  uint32_t row;  // 1-based
  uint16_t column;  // 1-based
  Kind kind;
  uint32_t index;
  double number;
};

bool before(const XlsCell& a, const XlsCell& b) { return a.row != b.row ? a.row < b.row : a.column < b.column; }

const char* const kFaults[] = {
    " names a shared string that does not exist",
    " holds no number",
    " holds a formula whose text result is missing",
};

class XlsSheet : public SheetModel {
 public:
  XlsSheet(std::string name, const Globals& globals) : name_(std::move(name)), globals_(globals) {}
  const std::string& name() const override { return name_; }

  Value value(int row, int column) override {
    auto it = find(row, column);
    if (it == cells_.end() || static_cast<int>(it->row) != row || it->column != column) return Nil{};
    return valueOf(*it);
  }
  UsedBlock usedBlock() override { return used_; }
  bool nextStoredCell(int& row, int& column) override {
    auto it = find(row, column);
    if (it == cells_.end()) return false;
    row = static_cast<int>(it->row);
    column = it->column;
    return true;
  }
  void setValue(int, int, const Value&) override { workbookFault("the workbook is open for reading only"); }
  void setColumnWidth(int, double) override { workbookFault("the workbook is open for reading only"); }
  void autoFit(int) override { workbookFault("the workbook is open for reading only"); }
  double columnWidth(int) const override { return -1; }

  // Reads the sheet's records from its BOF at `offset` to its EOF.
  void read(std::string_view stream, uint32_t offset);

 private:
  std::vector<XlsCell>::const_iterator find(int row, int column) const {
    XlsCell key{static_cast<uint32_t>(row), static_cast<uint16_t>(column), Kind::Number, 0, 0};
    return std::lower_bound(cells_.begin(), cells_.end(), key, before);
  }
  Value valueOf(const XlsCell& c) const {
    switch (c.kind) {
      case Kind::Number: return c.number;
      case Kind::DateNumber: return numberCellValue(c.number, true, globals_.date1904);
      case Kind::Logical: return c.index != 0;
      case Kind::Error: return cellErrorNumber(static_cast<int>(c.index));
      case Kind::SharedText: return globals_.sharedStrings.get(c.index);
      case Kind::OwnText: return texts_.get(c.index);
      case Kind::Fault: break;
    }
    workbookFault("the cell " + columnLetters(c.column) + std::to_string(c.row) + kFaults[c.index]);
  }
  // Takes a cell of the record at 0-based row and column into the sheet.
  void place(uint32_t row, uint32_t column);
  void add(uint32_t row, uint32_t column, Kind kind, uint32_t index, double number = 0);
  void addNumber(uint32_t row, uint32_t column, uint16_t xf, double number);
  std::string text(RecordCursor& in, bool sixteenBitCount);

  std::string name_;
  const Globals& globals_;
  std::vector<XlsCell> cells_;
  TextPool texts_;
  UsedBlock used_;
};

void XlsSheet::place(uint32_t row, uint32_t column) {
  if (row >= static_cast<uint32_t>(kMaxSheetRows) || column >= static_cast<uint32_t>(kMaxSheetColumns))
    workbookFault("the sheet " + name_ + " has a cell beyond the sheet's limits");
  used_.add(static_cast<int>(row) + 1, static_cast<int>(column) + 1);
}

void XlsSheet::add(uint32_t row, uint32_t column, Kind kind, uint32_t index, double number) {
  place(row, column);
  cells_.push_back(XlsCell{row + 1, static_cast<uint16_t>(column + 1), kind, index, number});
}

void XlsSheet::addNumber(uint32_t row, uint32_t column, uint16_t xf, double number) {
  if (!std::isfinite(number)) return add(row, column, Kind::Fault, 1);
  bool date = xf < globals_.dateXf.size() && globals_.dateXf[xf];
  add(row, column, date ? Kind::DateNumber : Kind::Number, 0, number);
}

std::string XlsSheet::text(RecordCursor& in, bool sixteenBitCount) {
  if (globals_.biff5) {
    uint32_t count = sixteenBitCount ? in.u16() : in.u8();
    return in.byteChars(count, globals_.byteTexts);
  }
  return sixteenBitCount ? in.unicodeString() : in.shortUnicodeString();
}

// The cells that the records of a sheet hold, counted before they are read so that
// they are kept in one allocation of their size.
size_t countCells(std::string_view stream, uint32_t offset) {
  BiffStream records(stream, offset);
  BiffRecord r;
  size_t count = 0;
  int depth = 0;
  while (records.next(r)) {
    if (r.type == biff::kBof) ++depth;
    else if (r.type == biff::kEof && --depth == 0) break;
    else if (depth != 1) continue;
    else if (r.type == biff::kMulRk && r.data.size() >= 6) count += (r.data.size() - 6) / 6;
    else if (r.type == biff::kNumber || r.type == biff::kRk || r.type == biff::kLabelSst || r.type == biff::kLabel ||
             r.type == biff::kRString || r.type == biff::kBoolErr || r.type == biff::kFormula)
      ++count;
  }
  return count;
}

void XlsSheet::read(std::string_view stream, uint32_t offset) {
  cells_.reserve(countCells(stream, offset));
  BiffStream records(stream, offset);
  BiffRecord r;
  if (!records.next(r) || r.type != biff::kBof)
    workbookFault("the workbook file is damaged (the sheet " + name_ + " does not begin where its list says)");
  int depth = 0;  // inside a chart or other substream embedded in the sheet
  bool ended = false;
  // A formula whose text result follows in the next STRING record.
  bool awaitingString = false;
  uint32_t stringRow = 0, stringColumn = 0;
  auto missingString = [&] {
    if (awaitingString) add(stringRow, stringColumn, Kind::Fault, 2);
    awaitingString = false;
  };
  while (!ended && records.next(r)) {
    if (r.type == biff::kBof) {
      ++depth;
      continue;
    }
    if (r.type == biff::kEof) {
      if (depth == 0) ended = true;
      else --depth;
      continue;
    }
    if (depth > 0) continue;
    RecordCursor in(stream, r);
    switch (r.type) {
      case biff::kNumber: {
        missingString();
        uint16_t row = in.u16(), col = in.u16(), xf = in.u16();
        addNumber(row, col, xf, in.f64());
        break;
      }
      case biff::kRk: {
        missingString();
        uint16_t row = in.u16(), col = in.u16(), xf = in.u16();
        addNumber(row, col, xf, rkNumber(in.u32()));
        break;
      }
      case biff::kMulRk: {
        missingString();
        if (r.data.size() < 6 || (r.data.size() - 6) % 6 != 0)
          workbookFault("the workbook file is damaged (a row of numbers has a wrong length)");
        uint16_t row = in.u16(), first = in.u16();
        size_t count = (r.data.size() - 6) / 6;
        for (size_t i = 0; i < count; ++i) {
          uint16_t xf = in.u16();
          addNumber(row, first + static_cast<uint32_t>(i), xf, rkNumber(in.u32()));
        }
        if (in.u16() != first + count - 1)
          workbookFault("the workbook file is damaged (a row of numbers ends at another column than its count)");
        break;
      }
      case biff::kLabelSst: {
        missingString();
        uint16_t row = in.u16(), col = in.u16();
        in.u16();
        uint32_t index = in.u32();
        if (index < globals_.sharedStrings.size()) add(row, col, Kind::SharedText, index);
        else add(row, col, Kind::Fault, 0);
        break;
      }
      case biff::kLabel:
      case biff::kRString: {
        missingString();
        uint16_t row = in.u16(), col = in.u16();
        in.u16();
        add(row, col, Kind::OwnText, texts_.add(text(in, true)));
        break;
      }
      case biff::kBoolErr: {
        missingString();
        uint16_t row = in.u16(), col = in.u16();
        in.u16();
        uint8_t value = in.u8();
        bool error = in.u8() != 0;
        add(row, col, error ? Kind::Error : Kind::Logical, value);
        break;
      }
      case biff::kBlank: {
        missingString();
        uint16_t row = in.u16(), col = in.u16();
        place(row, col);
        break;
      }
      case biff::kMulBlank: {
        missingString();
        if (r.data.size() < 6 || r.data.size() % 2 != 0)
          workbookFault("the workbook file is damaged (a row of blank cells has a wrong length)");
        uint16_t row = in.u16(), first = in.u16();
        size_t count = (r.data.size() - 6) / 2;
        in.skip(2 * count);
        if (count == 0 || in.u16() != first + count - 1)
          workbookFault("the workbook file is damaged (a row of blank cells ends at another column than its count)");
        place(row, first);
        place(row, first + static_cast<uint32_t>(count) - 1);
        break;
      }
      case biff::kFormula: {
        missingString();
        uint16_t row = in.u16(), col = in.u16(), xf = in.u16();
        if (r.data.size() < 14) workbookFault("the workbook file is damaged (a formula record is cut short)");
        const unsigned char* v = reinterpret_cast<const unsigned char*>(r.data.data() + 6);
        if (v[6] == 0xFF && v[7] == 0xFF) {
          // Not a number: the first byte tells the kind of the cached result.
          switch (v[0]) {
            case 0:
              awaitingString = true;
              stringRow = row;
              stringColumn = col;
              place(row, col);
              break;
            case 1: add(row, col, Kind::Logical, v[2] != 0); break;
            case 2: add(row, col, Kind::Error, v[2]); break;
            case 3: add(row, col, Kind::OwnText, texts_.add("")); break;
            default: add(row, col, Kind::Fault, 1);
          }
        } else {
          addNumber(row, col, xf, in.f64());
        }
        break;
      }
      case biff::kString:
        if (awaitingString) {
          add(stringRow, stringColumn, Kind::OwnText, texts_.add(text(in, true)));
          awaitingString = false;
        }
        break;
      case biff::kSharedFormula:
      case biff::kArray:
      case biff::kTable:
        break;  // they sit between a formula and its text result
      default:
        missingString();
    }
  }
  missingString();
  if (!ended) workbookFault("the workbook file is damaged (the sheet " + name_ + " ends before its end record)");
  // Writers store cells in row and column order; a file that does not is put in order,
  // the last record of a cell standing.
  if (!std::is_sorted(cells_.begin(), cells_.end(), before)) {
    std::stable_sort(cells_.begin(), cells_.end(), before);
  }
  auto last = std::unique(cells_.rbegin(), cells_.rend(), [](const XlsCell& a, const XlsCell& b) {
    return a.row == b.row && a.column == b.column;
  });
  cells_.erase(cells_.begin(), last.base());
}

// ---- the workbook globals

void readGlobals(std::string_view stream, Globals& g) {
  BiffStream records(stream);
  BiffRecord r;
  if (!records.next(r) || r.type != biff::kBof || r.data.size() < 4)
    workbookFault("the workbook file is damaged (its workbook stream does not begin with a workbook)");
  RecordCursor bof(stream, r);
  uint16_t version = bof.u16(), kind = bof.u16();
  if (version == biff::kBiff5) g.biff5 = true;
  else if (version != biff::kBiff8) workbookFault("the workbook's format (version " + std::to_string(version) + ") is not supported");
  if (kind != biff::kGlobals) workbookFault("the workbook file is damaged (its workbook stream does not begin with a workbook)");
  std::map<long, std::string> formats;
  std::vector<uint16_t> xfFormats;
  bool sawWindow = false;
  bool ended = false;
  while (!ended && records.next(r)) {
    RecordCursor in(stream, r);
    switch (r.type) {
      case biff::kFilePass: workbookFault(kProtected);
      case biff::kEof: ended = true; break;
      case biff::kCodePage:
        // BIFF8 texts are Unicode whatever the code page says.
        if (g.biff5) g.byteTexts.setCodePage(in.u16());
        break;
      case biff::kDateMode: g.date1904 = in.u16() != 0; break;
      case biff::kWindow1:
        if (!sawWindow && r.data.size() >= 12) {
          in.skip(10);
          g.activeTab = in.u16();
          sawWindow = true;
        }
        break;
      case biff::kBoundSheet: {
        Globals::Sheet sheet;
        sheet.offset = in.u32();
        in.u8();  // visibility
        uint8_t type = in.u8();
        sheet.worksheet = type == 0;
        if (g.biff5) {
          uint8_t count = in.u8();
          sheet.name = in.byteChars(count, g.byteTexts);
        } else {
          sheet.name = in.shortUnicodeString();
        }
        g.sheets.push_back(std::move(sheet));
        break;
      }
      case biff::kFormat: {
        long id = in.u16();
        formats[id] = g.biff5 ? in.byteChars(in.u8(), g.byteTexts) : in.unicodeString();
        break;
      }
      case biff::kXf:
        in.u16();
        xfFormats.push_back(in.u16());
        break;
      case biff::kSst: {
        if (g.biff5) break;
        in.u32();
        uint32_t unique = in.u32();
        for (uint32_t i = 0; i < unique && !in.atEnd(); ++i) {
          uint16_t count = in.u16();
          uint8_t flags = in.u8();
          uint16_t runs = (flags & 0x08) ? in.u16() : 0;
          uint32_t extra = (flags & 0x04) ? in.u32() : 0;
          g.sharedStrings.add(in.unicodeChars(count, (flags & 0x01) != 0));
          in.skip(4ull * runs + extra);
        }
        break;
      }
      default:
        break;
    }
  }
  if (!ended) workbookFault("the workbook file is damaged (its workbook globals have no end record)");
  if (g.sheets.empty()) workbookFault("the workbook has no sheet");
  g.dateXf.reserve(xfFormats.size());
  for (uint16_t id : xfFormats) {
    auto it = formats.find(id);
    g.dateXf.push_back(showsDate(id, it != formats.end() ? &it->second : nullptr));
  }
  // A tab that names no sheet of the workbook leaves the first one active.
  if (g.activeTab >= g.sheets.size()) g.activeTab = 0;
}

class XlsFile : public WorkbookFile {
 public:
  explicit XlsFile(const std::string& path) {
    std::string bytes = readFileBytes(path);
    CompoundFile container(bytes);
    // A password-protected .xlsx is an encrypted package inside a compound file.
    if (container.hasStream("EncryptedPackage")) workbookFault(kProtected);
    if (container.hasStream("Workbook")) stream_ = container.readStream("Workbook");
    else if (container.hasStream("Book")) stream_ = container.readStream("Book");
    else workbookFault("the file holds no workbook stream");
    bytes.clear();
    bytes.shrink_to_fit();
    readGlobals(stream_, globals_);
    sheets_.resize(globals_.sheets.size());
  }
  size_t sheetCount() const override { return globals_.sheets.size(); }
  size_t activeIndex() const override { return globals_.activeTab; }
  SheetModel& sheet(size_t index) override {
    if (!sheets_[index]) {
      const Globals::Sheet& entry = globals_.sheets[index];
      if (!entry.worksheet) workbookFault("the sheet " + entry.name + " is not a worksheet");
      if (entry.offset >= stream_.size())
        workbookFault("the workbook file is damaged (the sheet " + entry.name + " lies outside the workbook stream)");
      auto s = std::make_unique<XlsSheet>(entry.name, globals_);
      s->read(stream_, entry.offset);
      sheets_[index] = std::move(s);
    }
    return *sheets_[index];
  }

 private:
  static std::string readFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) workbookFault("the file cannot be opened");
    std::streamoff size = in.tellg();
    if (size < 0) workbookFault("the file cannot be read");
    if (static_cast<uint64_t>(size) > kMaxXlsFile) workbookFault("the workbook is larger than the program accepts");
    std::string bytes(static_cast<size_t>(size), '\0');
    in.seekg(0);
    if (!in.read(bytes.data(), size)) workbookFault("the file cannot be read");
    return bytes;
  }

  std::string stream_;
  Globals globals_;
  std::vector<std::unique_ptr<XlsSheet>> sheets_;
};

}  // namespace

std::unique_ptr<WorkbookFile> openXlsFile(const std::string& path) {
  auto file = std::make_unique<XlsFile>(path);
  file->sheet(file->activeIndex());
  return file;
}

}  // namespace rukal
