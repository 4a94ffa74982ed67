// Workbooks in the older .xls format, read with FreeXL.
#include <freexl.h>

#include "platform/spreadsheet/automation_error.h"
#include "platform/spreadsheet/serial_date.h"
#include "platform/spreadsheet/workbook_file.h"
#include "runtime/codepage.h"

namespace rukal {
namespace {

std::string freexlText(int code) {
  switch (code) {
    case FREEXL_FILE_NOT_FOUND: return "the file cannot be opened";
    case FREEXL_INSUFFICIENT_MEMORY: return "not enough memory to read the workbook";
    case FREEXL_INVALID_CFBF_HEADER: return "the file is not a workbook";
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND: return "the file holds no workbook stream";
    case FREEXL_BIFF_INVALID_SST: return "the workbook's string table is damaged";
    case FREEXL_BIFF_ILLEGAL_SST_INDEX: return "a cell names a string that does not exist";
    case FREEXL_UNSUPPORTED_CHARSET: return "the workbook's code page is not supported";
    case FREEXL_INVALID_CHARACTER: return "the workbook holds a text its code page cannot hold";
    default: return "the workbook file is damaged (FreeXL error " + std::to_string(code) + ")";
  }
}

class XlsFile;

class XlsSheet : public SheetModel {
 public:
  XlsSheet(XlsFile& file, unsigned short index, std::string name);
  const std::string& name() const override { return name_; }
  Value value(int row, int column) override;
  UsedBlock usedBlock() override { return used_; }
  void setValue(int, int, const Value&) override { workbookFault("the workbook is open for reading only"); }
  void setColumnWidth(int, double) override { workbookFault("the workbook is open for reading only"); }
  void autoFit(int) override { workbookFault("the workbook is open for reading only"); }
  double columnWidth(int) const override { return -1; }

 private:
  void select();
  XlsFile& file_;
  unsigned short index_;
  std::string name_;
  unsigned int rows_ = 0;
  unsigned short columns_ = 0;
  UsedBlock used_;
};

class XlsFile : public WorkbookFile {
 public:
  explicit XlsFile(const std::string& path) {
    int rc = freexl_open(path.c_str(), &handle_);
    if (rc != FREEXL_OK) {
      if (handle_) freexl_close(handle_);
      handle_ = nullptr;
      workbookFault(freexlText(rc));
    }
    unsigned int count = 0;
    if (freexl_get_info(handle_, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK || count == 0)
      workbookFault("the workbook has no sheet");
    unsigned int mode = FREEXL_BIFF_DATEMODE_1900;
    freexl_get_info(handle_, FREEXL_BIFF_DATEMODE, &mode);
    date1904_ = mode == FREEXL_BIFF_DATEMODE_1904;
    sheets_.resize(count);
  }
  ~XlsFile() override {
    sheets_.clear();
    if (handle_) freexl_close(handle_);
  }
  size_t sheetCount() const override { return sheets_.size(); }
  // FreeXL does not report the workbook window's active tab: the first sheet is taken.
  size_t activeIndex() const override { return 0; }
  SheetModel& sheet(size_t index) override {
    if (!sheets_[index]) {
      const char* name = nullptr;
      freexl_get_worksheet_name(handle_, static_cast<unsigned short>(index), &name);
      sheets_[index] = std::make_unique<XlsSheet>(*this, static_cast<unsigned short>(index),
                                                  utf8ToCp437(name ? name : ""));
    }
    return *sheets_[index];
  }
  const void* handle() const { return handle_; }
  bool date1904() const { return date1904_; }
  unsigned short selected = 0xFFFF;

 private:
  const void* handle_ = nullptr;
  bool date1904_ = false;
  std::vector<std::unique_ptr<XlsSheet>> sheets_;
};

XlsSheet::XlsSheet(XlsFile& file, unsigned short index, std::string name)
    : file_(file), index_(index), name_(std::move(name)) {
  select();
  if (freexl_worksheet_dimensions(file_.handle(), &rows_, &columns_) != FREEXL_OK)
    workbookFault("the sheet " + name_ + " is damaged");
  for (unsigned int r = 0; r < rows_; ++r) {
    for (unsigned short c = 0; c < columns_; ++c) {
      FreeXL_CellValue cell;
      if (freexl_get_cell_value(file_.handle(), r, c, &cell) == FREEXL_OK && cell.type != FREEXL_CELL_NULL)
        used_.add(static_cast<int>(r) + 1, c + 1);
    }
  }
}

void XlsSheet::select() {
  if (file_.selected == index_) return;
  if (freexl_select_active_worksheet(file_.handle(), index_) != FREEXL_OK)
    workbookFault("the sheet " + name_ + " cannot be read");
  file_.selected = index_;
}

Value XlsSheet::value(int row, int column) {
  if (row < 1 || column < 1 || static_cast<unsigned int>(row) > rows_ || column > columns_) return Nil{};
  select();
  FreeXL_CellValue cell;
  int rc = freexl_get_cell_value(file_.handle(), static_cast<unsigned int>(row - 1),
                                 static_cast<unsigned short>(column - 1), &cell);
  if (rc != FREEXL_OK) workbookFault(freexlText(rc));
  switch (cell.type) {
    case FREEXL_CELL_INT: return static_cast<double>(cell.value.int_value);
    case FREEXL_CELL_DOUBLE: return cell.value.double_value;
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT: return utf8ToCp437(cell.value.text_value ? cell.value.text_value : "");
    case FREEXL_CELL_DATE:
    case FREEXL_CELL_DATETIME: {
      Value v;
      if (cell.value.text_value && isoToValue(cell.value.text_value, v)) return v;
      workbookFault("the cell holds a date that cannot be read");
    }
    case FREEXL_CELL_TIME: {
      Value v;
      std::string iso = std::string("1899-12-30T") + (cell.value.text_value ? cell.value.text_value : "");
      if (isoToValue(iso, v)) return v;
      workbookFault("the cell holds a time that cannot be read");
    }
    default: return Nil{};
  }
}

}  // namespace

std::unique_ptr<WorkbookFile> openXlsFile(const std::string& path) {
  auto file = std::make_unique<XlsFile>(path);
  file->sheet(file->activeIndex());
  return file;
}

}  // namespace rukal
