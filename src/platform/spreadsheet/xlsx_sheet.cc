#include "platform/spreadsheet/xlsx_sheet.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/spreadsheet/automation_error.h"
#include "platform/spreadsheet/cell_address.h"
#include "platform/spreadsheet/cell_error.h"
#include "platform/spreadsheet/cell_text.h"
#include "platform/spreadsheet/quick_scan.h"
#include "platform/spreadsheet/serial_date.h"

namespace rukal {
namespace {

constexpr size_t kBufferSize = 64 * 1024;

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

bool parseNumber(std::string_view s, double& out) {
  s = trimmed(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size() && std::isfinite(out);
}

bool parseIndex(std::string_view s, long& out) {
  s = trimmed(s);
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size() && !s.empty();
}

char typeCode(const char* t) {
  if (!t || std::strcmp(t, "n") == 0) return 'n';
  if (std::strcmp(t, "s") == 0) return 's';
  if (std::strcmp(t, "str") == 0) return 't';
  if (std::strcmp(t, "inlineStr") == 0) return 'i';
  if (std::strcmp(t, "b") == 0) return 'b';
  if (std::strcmp(t, "e") == 0) return 'e';
  if (std::strcmp(t, "d") == 0) return 'd';
  return '?';
}

}  // namespace

XlsxSheet::XlsxSheet(const ZipPackage& package, std::string part, const std::vector<std::string>& sharedStrings,
                     const std::vector<bool>& dateStyles, bool date1904)
    : package_(package),
      part_(std::move(part)),
      sharedStrings_(sharedStrings),
      dateStyles_(dateStyles),
      date1904_(date1904) {}

XlsxSheet::~XlsxSheet() = default;

void XlsxSheet::restart(bool scanOnly) {
  reader_.reset();
  stream_ = package_.stream(part_);
  XmlHandler& handler = *this;
  reader_ = std::make_unique<XmlReader>(handler, part_, !scanOnly);
  atEnd_ = false;
  scanOnly_ = scanOnly;
  rows_.clear();
  dropped_ = 0;
  depthInSheetData_ = 0;
  inRow_ = false;
  rowNumber_ = lastRowNumber_ = 0;
  inCell_ = false;
  capture_ = 0;
  inInline_ = false;
  phonetic_ = 0;
}

bool XlsxSheet::advance() {
  if (atEnd_) return false;
  // The part is inflated straight into the parser's own buffer.
  size_t got = stream_->read(reader_->buffer(kBufferSize), kBufferSize);
  if (got == 0) {
    reader_->parseBuffer(0, true);
    atEnd_ = true;
    return false;
  }
  reader_->parseBuffer(got, false);
  return true;
}

UsedBlock XlsxSheet::scan() {
  if (quickScanEnabled()) {
    UsedBlock quick;
    auto stream = package_.stream(part_);
    if (quickUsedBlock(*stream, quick)) {
      restart(false);
      return quick;
    }
  }
  used_ = UsedBlock{};
  restart(true);
  while (advance()) {
  }
  UsedBlock block = used_;
  restart(false);
  return block;
}

Value XlsxSheet::value(int row, int column) {
  if (row <= dropped_) restart(false);
  for (;;) {
    while (!rows_.empty() && rows_.front().number < row) {
      dropped_ = rows_.front().number;
      rows_.pop_front();
    }
    if (!rows_.empty() || !advance()) break;
  }
  if (rows_.empty() || rows_.front().number != row) return Nil{};
  const auto& cells = rows_.front().cells;
  auto it = std::lower_bound(cells.begin(), cells.end(), column,
                             [](const Cell& c, int col) { return c.column < col; });
  if (it == cells.end() || it->column != column) return Nil{};
  if (it->fault) workbookFault("the cell " + columnLetters(column) + std::to_string(row) + it->fault);
  if (it->shared >= 0) return sharedStrings_[static_cast<size_t>(it->shared)];
  return it->value;
}

bool XlsxSheet::nextStored(int& row, int& column) {
  if (row <= dropped_) restart(false);
  for (;;) {
    while (!rows_.empty() && rows_.front().number < row) {
      dropped_ = rows_.front().number;
      rows_.pop_front();
    }
    if (rows_.empty()) {
      if (!advance()) return false;
      continue;
    }
    const Row& front = rows_.front();
    if (front.number > row) {
      row = front.number;
      column = 1;
    }
    auto it = std::lower_bound(front.cells.begin(), front.cells.end(), column,
                               [](const Cell& c, int col) { return c.column < col; });
    if (it != front.cells.end()) {
      column = it->column;
      return true;
    }
    row = front.number + 1;
    column = 1;
  }
}

void XlsxSheet::start(XmlNs ns, std::string_view local, const XmlAttributes& attrs) {
  if (ns != XmlNs::Main) return;
  if (inCell_) {
    if (local == "v") {
      capture_ = 1;
      valueText_.clear();
      valueLength_.reset();
      cellHasValue_ = true;
    } else if (local == "f") {
      cellHasValue_ = true;
    } else if (local == "is") {
      inInline_ = true;
      cellHasValue_ = true;
      valueText_.clear();
      valueLength_.reset();
    } else if (inInline_ && (local == "rPh" || local == "phoneticPr")) {
      ++phonetic_;
    } else if (inInline_ && local == "t" && !phonetic_) {
      capture_ = 2;
    }
    return;
  }
  if (local == "sheetData") {
    ++depthInSheetData_;
  } else if (local == "row" && depthInSheetData_ && !inRow_) {
    long number = 0;
    const char* r = attrs.get("r");
    if (r) {
      if (!parseIndex(r, number) || number < 1 || number > kMaxSheetRows)
        workbookFault("the sheet " + part_ + " has a row number beyond the sheet's limits");
    } else {
      number = lastRowNumber_ + 1;
      if (number > kMaxSheetRows) workbookFault("the sheet " + part_ + " has more rows than a sheet holds");
    }
    if (number <= lastRowNumber_)
      workbookFault("the sheet " + part_ + " lists row " + std::to_string(number) + " out of order");
    inRow_ = true;
    rowNumber_ = lastRowNumber_ = static_cast<int>(number);
    lastColumn_ = 0;
    current_.number = rowNumber_;
    current_.cells.clear();
    if (!scanOnly_) current_.cells.reserve(lastWidth_);
  } else if (local == "c" && inRow_) {
    const char* a[26] = {};
    attrs.letters(a);
    const char* r = a['r' - 'a'];
    int column = lastColumn_ + 1;
    if (r) {
      auto ref = parseCellReference(r);
      if (!ref) workbookFault("the sheet " + part_ + " has the cell reference " + std::string(r).substr(0, 20) +
                              ", beyond the sheet's limits");
      if (ref->row != 0 && ref->row != rowNumber_)
        workbookFault("the sheet " + part_ + " has the cell " + r + " inside row " + std::to_string(rowNumber_));
      column = ref->column;
    }
    if (column > kMaxSheetColumns) workbookFault("the sheet " + part_ + " has more columns than a sheet holds");
    if (column <= lastColumn_)
      workbookFault("the sheet " + part_ + " lists a cell of row " + std::to_string(rowNumber_) + " out of order");
    lastColumn_ = cellColumn_ = column;
    inCell_ = true;
    cellHasValue_ = false;
    long style = 0;
    const char* s = a['s' - 'a'];
    cellStyle_ = s && parseIndex(s, style) ? style : 0;
    cellType_ = typeCode(a['t' - 'a']);
    valueText_.clear();
      valueLength_.reset();
  }
}

void XlsxSheet::end(XmlNs ns, std::string_view local) {
  if (ns != XmlNs::Main) return;
  if (inCell_) {
    if (local == "c") {
      finishCell();
      inCell_ = false;
      inInline_ = false;
      capture_ = 0;
      phonetic_ = 0;
    } else if (local == "v" || (local == "t" && capture_ == 2)) {
      capture_ = 0;
    } else if (local == "is") {
      inInline_ = false;
    } else if ((local == "rPh" || local == "phoneticPr") && phonetic_) {
      --phonetic_;
    }
    return;
  }
  if (local == "row" && inRow_) {
    inRow_ = false;
    lastWidth_ = current_.cells.size();
    if (!scanOnly_ && !current_.cells.empty()) rows_.push_back(std::move(current_));
    current_.cells.clear();
  } else if (local == "sheetData" && depthInSheetData_) {
    --depthInSheetData_;
  }
}

void XlsxSheet::text(std::string_view s) {
  if (!capture_) return;
  valueText_.append(s);
  // A text longer than a cell holds is refused before it is held whole.
  if (valueLength_.count(valueText_) > kMaxCellText) tooLong();
}

void XlsxSheet::tooLong() const {
  workbookFault("the cell " + columnLetters(cellColumn_) + std::to_string(rowNumber_) + " holds a text longer than the " +
                std::to_string(kMaxCellText) + " characters a cell holds");
}

void XlsxSheet::finishCell() {
  bool used = cellHasValue_ || cellStyle_ != 0;
  if (scanOnly_) {
    if (used) used_.add(rowNumber_, cellColumn_);
    return;
  }
  if (!cellHasValue_) return;
  if (valueLength_.count(valueText_, true) > kMaxCellText) tooLong();
  Cell cell{cellColumn_, Nil{}, -1, nullptr};
  std::string_view v = valueText_;
  switch (cellType_) {
    case 'n': {
      if (trimmed(v).empty()) break;
      double number = 0;
      if (!parseNumber(v, number)) {
        cell.fault = " holds no number";
        break;
      }
      bool isDate = cellStyle_ >= 0 && static_cast<size_t>(cellStyle_) < dateStyles_.size() &&
                    dateStyles_[static_cast<size_t>(cellStyle_)];
      cell.value = numberCellValue(number, isDate, date1904_);
      break;
    }
    case 's': {
      long index = -1;
      // An empty <v/> names no string: the cell is empty, as other readers take it.
      if (trimmed(v).empty()) break;
      if (!parseIndex(v, index) || index < 0 || static_cast<size_t>(index) >= sharedStrings_.size()) {
        cell.fault = " names a shared string that does not exist";
        break;
      }
      cell.shared = index;
      break;
    }
    case 't':
    case 'i':
      cell.value = cellTextToCp437(v);
      break;
    case 'b': {
      std::string_view b = trimmed(v);
      if (b == "1" || b == "true") cell.value = true;
      else if (b == "0" || b == "false") cell.value = false;
      else cell.fault = " holds no logical";
      break;
    }
    case 'e':
      cell.value = cellErrorNumber(trimmed(v));
      break;
    case 'd': {
      Value date;
      if (trimmed(v).empty()) break;
      if (!isoToValue(trimmed(v), date))
        cell.fault = " holds no date";
      else
        cell.value = date;
      break;
    }
    default:
      cell.fault = " has an unknown type";
  }
  if (isNil(cell.value) && cell.shared < 0 && !cell.fault) return;
  current_.cells.push_back(std::move(cell));
}

}  // namespace rukal
