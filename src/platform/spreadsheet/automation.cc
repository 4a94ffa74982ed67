#include "platform/spreadsheet/automation.h"

#include <strings.h>

#include <algorithm>
#include <new>
#include <vector>

#include "platform/files.h"
#include "platform/spreadsheet/automation_error.h"
#include "platform/spreadsheet/cell_address.h"
#include "platform/spreadsheet/sheet_model.h"
#include "platform/spreadsheet/workbook_file.h"
#include "platform/spreadsheet/workbook_lookup.h"
#include "platform/spreadsheet/xlsx_writer.h"

namespace rukal {

// A workbook of the application: a new one laid out in memory, or one read from a file.
struct BookState {
  std::string name;
  std::vector<std::unique_ptr<MemorySheet>> newSheets;
  std::unique_ptr<WorkbookFile> file;

  size_t sheetCount() const { return file ? file->sheetCount() : newSheets.size(); }
  SheetModel& sheet(size_t index) { return file ? file->sheet(index) : *newSheets[index]; }
  size_t activeIndex() const { return file ? file->activeIndex() : 0; }
};

struct AutomationState {
  bool quit = false;
  bool visible = false;
  int untitled = 0;
  std::vector<std::shared_ptr<BookState>> books;
  std::shared_ptr<BookState> active;
};

namespace {

int objectsMade = 0;

std::string inBook(const BookState* book, const std::string& text) {
  return book && !book->name.empty() ? book->name + ": " + text : text;
}

constexpr const char* kDisconnected = "the automation object has been disconnected (the application has quit)";

void checkAlive(const AutomationState* app, const char* operation) {
  if (!app || app->quit) oleCallError(kDisconnected, operation);
}

// Runs a call or a read; a fault of the workbook becomes "WINOLE" 1007.
template <typename F>
auto call(const AutomationState* app, const BookState* book, const char* operation, F&& f) -> decltype(f()) {
  checkAlive(app, operation);
  try {
    return f();
  } catch (const WorkbookFault& fault) {
    oleCallError(inBook(book, fault.text), operation);
  } catch (const std::bad_alloc&) {
    oleCallError(inBook(book, "not enough memory to read the workbook"), operation);
  }
}

// Runs an assignment; a refusal becomes "WINOLE" 1006.
template <typename F>
void assign(const AutomationState* app, const BookState* book, const char* operation, F&& f) {
  if (!app || app->quit) oleWriteError(kDisconnected, operation);
  try {
    f();
  } catch (const WorkbookFault& fault) {
    oleWriteError(inBook(book, fault.text), operation);
  } catch (const std::bad_alloc&) {
    oleWriteError("not enough memory", operation);
  }
}

// The sheet of a new workbook behind a call that formats it; a workbook read from a
// file takes no formats.
MemorySheet& newSheet(SheetModel* sheet) {
  auto* memory = dynamic_cast<MemorySheet*>(sheet);
  if (!memory) workbookFault("a workbook read from a file is open for reading only");
  return *memory;
}

// The format of a sheet's cell, or none for a sheet read from a file.
CellFormat formatOf(SheetModel* sheet, int row, int column) {
  auto* memory = dynamic_cast<MemorySheet*>(sheet);
  return memory ? memory->format(row, column) : CellFormat{};
}

bool isXlsxName(const std::string& path) {
  std::string name = baseName(path);
  return name.size() > 5 && strcasecmp(name.c_str() + name.size() - 5, ".xlsx") == 0;
}

}  // namespace

// ---- CellRange

Value CellRange::Value() const {
  return call(app_.get(), book_.get(), "Value", [&] { return sheet_->value(firstRow_, firstColumn_); });
}

void CellRange::setValue(const rukal::Value& value) const {
  assign(app_.get(), book_.get(), "Value", [&] {
    if (static_cast<long>(lastRow_ - firstRow_ + 1) * (lastColumn_ - firstColumn_ + 1) > (1 << 20))
      workbookFault("the range is too large to fill");
    for (int r = firstRow_; r <= lastRow_; ++r)
      for (int c = firstColumn_; c <= lastColumn_; ++c) sheet_->setValue(r, c, value);
  });
}

template <typename F>
void CellRange::forEachCell(const char* operation, F&& f) const {
  assign(app_.get(), book_.get(), operation, [&] {
    if (static_cast<long>(lastRow_ - firstRow_ + 1) * (lastColumn_ - firstColumn_ + 1) > (1 << 20))
      workbookFault("the range is too large to format");
    MemorySheet& sheet = newSheet(sheet_);
    for (int r = firstRow_; r <= lastRow_; ++r)
      for (int c = firstColumn_; c <= lastColumn_; ++c) f(sheet, r, c);
  });
}

CellFont CellRange::Font() const {
  return call(app_.get(), book_.get(), "Font", [&] { return CellFont(*this); });
}

CellBorder CellRange::Borders(int index) const {
  return call(app_.get(), book_.get(), "Borders", [&] {
    if (index != xlEdgeBottom) workbookFault("only the bottom border (xlEdgeBottom) of a range can be set");
    return CellBorder(*this);
  });
}

void CellRange::setNumberFormat(const std::string& format) const {
  if (format.empty() || format.size() > 255) {
    assign(app_.get(), book_.get(), "NumberFormat", [] { workbookFault("a number format is 1 to 255 characters"); });
  }
  forEachCell("NumberFormat", [&](MemorySheet& sheet, int r, int c) { sheet.setNumberFormat(r, c, format); });
}

std::string CellRange::NumberFormat() const {
  return call(app_.get(), book_.get(), "NumberFormat",
              [&] { return formatOf(sheet_, firstRow_, firstColumn_).numberFormat.value_or("General"); });
}

void CellRange::Select() const {
  call(app_.get(), book_.get(), "Select", [&] {
    UsedBlock block{firstRow_, lastRow_, firstColumn_, lastColumn_, false};
    newSheet(sheet_).select(block);
  });
}

// ---- CellFont, CellBorder

void CellFont::setBold(bool bold) const {
  range_.forEachCell("Bold", [&](MemorySheet& sheet, int r, int c) { sheet.setBold(r, c, bold); });
}

bool CellFont::Bold() const {
  return call(range_.app_.get(), range_.book_.get(), "Bold", [&] {
    return formatOf(range_.sheet_, range_.firstRow_, range_.firstColumn_).bold.value_or(false);
  });
}

void CellBorder::setWeight(int weight) const {
  if (weight != xlHairline && weight != xlThin && weight != xlMedium && weight != xlThick) {
    assign(range_.app_.get(), range_.book_.get(), "Weight",
           [] { workbookFault("a border's weight is xlHairline, xlThin, xlMedium or xlThick"); });
  }
  range_.forEachCell("Weight", [&](MemorySheet& sheet, int r, int c) { sheet.setBottomBorder(r, c, weight); });
}

int CellBorder::Weight() const {
  return call(range_.app_.get(), range_.book_.get(), "Weight", [&] {
    return formatOf(range_.sheet_, range_.firstRow_, range_.firstColumn_).bottomBorder.value_or(0);
  });
}

// ---- SheetColumn

void SheetColumn::AutoFit() const {
  call(app_.get(), book_.get(), "AutoFit", [&] { sheet_->autoFit(column_); });
}

void SheetColumn::setColumnWidth(double width) const {
  assign(app_.get(), book_.get(), "ColumnWidth", [&] {
    if (!(width >= 0 && width <= 255)) workbookFault("a column width must lie between 0 and 255");
    sheet_->setColumnWidth(column_, width);
  });
}

double SheetColumn::ColumnWidth() const {
  return call(app_.get(), book_.get(), "ColumnWidth", [&] { return sheet_->columnWidth(column_); });
}

void SheetColumn::setNumberFormat(const std::string& format) const {
  assign(app_.get(), book_.get(), "NumberFormat", [&] {
    if (format.empty() || format.size() > 255) workbookFault("a number format is 1 to 255 characters");
    newSheet(sheet_).setColumnNumberFormat(column_, format);
  });
}

// ---- Worksheet

CellRange Worksheet::Range(const std::string& address) const {
  return call(app_.get(), book_.get(), "Range", [&] {
    auto ref = parseCellAddress(address);
    if (!ref) workbookFault("\"" + address.substr(0, 40) + "\" is not a cell address");
    return CellRange(app_, book_, sheet_, ref->row, ref->column, ref->row, ref->column);
  });
}

CellRange Worksheet::Cells(int row, int column) const {
  return call(app_.get(), book_.get(), "Cells", [&] {
    if (row < 1 || row > kMaxSheetRows || column < 1 || column > kMaxSheetColumns)
      workbookFault("the cell (" + std::to_string(row) + ", " + std::to_string(column) + ") lies outside the sheet");
    return CellRange(app_, book_, sheet_, row, column, row, column);
  });
}

CellRange Worksheet::Range(const CellRange& from, const CellRange& to) const {
  return call(app_.get(), book_.get(), "Range", [&] {
    if (from.sheet_ != sheet_ || to.sheet_ != sheet_) workbookFault("the cells of a range lie on another sheet");
    return CellRange(app_, book_, sheet_, std::min(from.firstRow_, to.firstRow_),
                     std::min(from.firstColumn_, to.firstColumn_), std::max(from.firstRow_, to.firstRow_),
                     std::max(from.firstColumn_, to.firstColumn_));
  });
}

CellRange Worksheet::UsedRange() const {
  return call(app_.get(), book_.get(), "UsedRange", [&] {
    UsedBlock b = sheet_->usedBlock();
    return CellRange(app_, book_, sheet_, b.firstRow, b.firstColumn, b.lastRow, b.lastColumn);
  });
}

SheetColumn Worksheet::Columns(int column) const {
  return call(app_.get(), book_.get(), "Columns", [&] {
    if (column < 1 || column > kMaxSheetColumns) workbookFault("column " + std::to_string(column) + " lies outside the sheet");
    return SheetColumn(app_, book_, sheet_, column);
  });
}

std::string Worksheet::Name() const {
  return call(app_.get(), book_.get(), "Name", [&] { return sheet_->name(); });
}

bool Worksheet::NextStoredCell(int& row, int& column) const {
  return call(app_.get(), book_.get(), "NextStoredCell", [&] { return sheet_->nextStoredCell(row, column); });
}

// ---- SheetWindow

void SheetWindow::setSplitRow(int rows) const {
  assign(app_.get(), book_.get(), "SplitRow", [&] {
    if (rows < 0 || rows >= kMaxSheetRows) workbookFault("the split lies outside the sheet");
    MemorySheet& sheet = newSheet(sheet_);
    sheet.setSplit(rows, sheet.splitColumns());
    if (sheet.frozenRows() > 0 || sheet.frozenColumns() > 0) sheet.freezePanes(rows, sheet.splitColumns());
  });
}

int SheetWindow::SplitRow() const {
  return call(app_.get(), book_.get(), "SplitRow", [&] { return newSheet(sheet_).splitRows(); });
}

void SheetWindow::setSplitColumn(int columns) const {
  assign(app_.get(), book_.get(), "SplitColumn", [&] {
    if (columns < 0 || columns >= kMaxSheetColumns) workbookFault("the split lies outside the sheet");
    MemorySheet& sheet = newSheet(sheet_);
    sheet.setSplit(sheet.splitRows(), columns);
    if (sheet.frozenRows() > 0 || sheet.frozenColumns() > 0) sheet.freezePanes(sheet.splitRows(), columns);
  });
}

int SheetWindow::SplitColumn() const {
  return call(app_.get(), book_.get(), "SplitColumn", [&] { return newSheet(sheet_).splitColumns(); });
}

void SheetWindow::setFreezePanes(bool freeze) const {
  assign(app_.get(), book_.get(), "FreezePanes", [&] {
    MemorySheet& sheet = newSheet(sheet_);
    if (!freeze) {
      sheet.freezePanes(0, 0);
    } else if (sheet.splitRows() > 0 || sheet.splitColumns() > 0) {
      sheet.freezePanes(sheet.splitRows(), sheet.splitColumns());
    } else {
      sheet.freezePanes(sheet.selection().firstRow - 1, sheet.selection().firstColumn - 1);
    }
  });
}

bool SheetWindow::FreezePanes() const {
  return call(app_.get(), book_.get(), "FreezePanes", [&] {
    MemorySheet& sheet = newSheet(sheet_);
    return sheet.frozenRows() > 0 || sheet.frozenColumns() > 0;
  });
}

// ---- Workbook

Worksheet Workbook::Worksheets(int index) const {
  return call(app_.get(), book_.get(), "Worksheets", [&] {
    if (index < 1 || static_cast<size_t>(index) > book_->sheetCount())
      workbookFault("the workbook has no sheet " + std::to_string(index));
    return Worksheet(app_, book_, &book_->sheet(static_cast<size_t>(index - 1)));
  });
}

Worksheet Workbook::ActiveSheet() const {
  return call(app_.get(), book_.get(), "ActiveSheet",
              [&] { return Worksheet(app_, book_, &book_->sheet(book_->activeIndex())); });
}

void Workbook::SaveAs(const std::string& path) const {
  call(app_.get(), book_.get(), "SaveAs", [&] {
    if (book_->file) workbookFault("a workbook read from a file is open for reading only");
    std::string target = hasExtension(path) ? path : path + ".xlsx";
    if (!isXlsxName(target)) workbookFault("the workbook can be saved only in the .xlsx format: " + target);
    saveXlsx(book_->newSheets, target);
    book_->name = baseName(target);
  });
}

std::string Workbook::Name() const {
  return call(app_.get(), book_.get(), "Name", [&] { return book_->name; });
}

// ---- WorkbookCollection

Workbook WorkbookCollection::Add() const {
  return call(app_.get(), nullptr, "Add", [&] {
    auto book = std::make_shared<BookState>();
    book->name = "Book" + std::to_string(++app_->untitled);
    book->newSheets.push_back(std::make_unique<MemorySheet>("Sheet1"));
    app_->books.push_back(book);
    app_->active = book;
    return Workbook(app_, book);
  });
}

Workbook WorkbookCollection::Open(const std::string& path) const {
  return call(app_.get(), nullptr, "Open", [&] {
    std::string found = findWorkbook(path);
    if (found.empty()) workbookFault("the workbook " + path + " cannot be found");
    auto book = std::make_shared<BookState>();
    book->name = baseName(found);
    try {
      book->file = openWorkbookFile(found);
    } catch (const WorkbookFault& fault) {
      workbookFault(book->name + ": " + fault.text);
    }
    app_->books.push_back(book);
    app_->active = book;
    return Workbook(app_, book);
  });
}

int WorkbookCollection::Count() const {
  return call(app_.get(), nullptr, "Count", [&] { return static_cast<int>(app_->books.size()); });
}

// ---- Application

Application::Application() : state_(std::make_shared<AutomationState>()) {}

Application::~Application() = default;

WorkbookCollection Application::Workbooks() {
  checkAlive(state_.get(), "Workbooks");
  return WorkbookCollection(state_);
}

Worksheet Application::ActiveSheet() {
  return call(state_.get(), state_->active.get(), "ActiveSheet", [&] {
    if (!state_->active) workbookFault("no workbook is open");
    auto& book = state_->active;
    return Worksheet(state_, book, &book->sheet(book->activeIndex()));
  });
}

SheetWindow Application::ActiveWindow() {
  return call(state_.get(), state_->active.get(), "ActiveWindow", [&] {
    if (!state_->active) workbookFault("no workbook is open");
    auto& book = state_->active;
    return SheetWindow(state_, book, &book->sheet(book->activeIndex()));
  });
}

void Application::setVisible(bool visible) {
  assign(state_.get(), nullptr, "Visible", [&] { state_->visible = visible; });
}

bool Application::Visible() const {
  return call(state_.get(), nullptr, "Visible", [&] { return state_->visible; });
}

void Application::Quit() {
  checkAlive(state_.get(), "Quit");
  state_->quit = true;
  state_->active.reset();
  state_->books.clear();
}

std::unique_ptr<Application> createAutomationObject(const std::string& progId) {
  if (strcasecmp(progId.c_str(), "Excel.Application") != 0)
    oleCreateError("Invalid class string (CO_E_CLASSSTRING)", progId);
  ++objectsMade;
  return std::unique_ptr<Application>(new Application());
}

int automationObjectsMade() { return objectsMade; }

}  // namespace rukal
