// The spreadsheet application's automation object ("Excel.Application"), built into
// the program over workbook files: the calls the registers make, with the names and
// meanings of the application's object model. Every call that the application would
// refuse raises the run-time error "WINOLE" 1007 (a call or a read) or 1006 (an
// assignment), which ends the program; a ProgID that is not the application's raises
// "TOleAuto" -1.
//
//   auto app = createAutomationObject("Excel.Application");
//   app->Workbooks().Open(folder + "/compraAPP");
//   int last = app->ActiveSheet().UsedRange().Rows().Count();
//   Value v = app->ActiveSheet().Cells(2, 1).Value();
//   app->Quit();
#pragma once

#include <memory>
#include <string>

#include "runtime/value.h"

namespace rukal {

struct AutomationState;
struct BookState;
class SheetModel;
class Worksheet;
class CellRange;

// The application's constants for borders: the bottom edge of a range, and the
// weights of a border line.
inline constexpr int xlEdgeBottom = 9;
inline constexpr int xlHairline = 1;
inline constexpr int xlThin = 2;
inline constexpr int xlMedium = -4138;
inline constexpr int xlThick = 4;

// The rows or columns of a range, as a count.
class RangeLines {
 public:
  explicit RangeLines(int count) : count_(count) {}
  // How many rows (or columns) the range spans.
  int Count() const { return count_; }

 private:
  int count_;
};

class CellFont;
class CellBorder;

// A block of cells of a worksheet; a single cell for Range("A1") and Cells(r, c).
class CellRange {
 public:
  // The value of the range's first cell: nothing, a number, a date, a date-time, a
  // text in code page 437, or a logical; an error cell gives its negative number.
  rukal::Value Value() const;
  // Writes a value into every cell of the range.
  void setValue(const rukal::Value& value) const;
  // The number of the range's first row.
  int Row() const { return firstRow_; }
  // The number of the range's first column.
  int Column() const { return firstColumn_; }
  // The range's rows.
  RangeLines Rows() const { return RangeLines(lastRow_ - firstRow_ + 1); }
  // The range's columns.
  RangeLines Columns() const { return RangeLines(lastColumn_ - firstColumn_ + 1); }
  // The font of the range's cells.
  CellFont Font() const;
  // One border of the range's cells; only the bottom edge (xlEdgeBottom) is kept.
  CellBorder Borders(int index) const;
  // The number format of every cell of the range ("@" shows the cells as text).
  void setNumberFormat(const std::string& format) const;
  // The number format of the range's first cell ("General" when none is set).
  std::string NumberFormat() const;
  // Selects the range; its first cell becomes the active cell.
  void Select() const;

 private:
  friend class Worksheet;
  friend class CellFont;
  friend class CellBorder;
  // Runs f(sheet, row, column) for every cell of the range, as an assignment.
  template <typename F>
  void forEachCell(const char* operation, F&& f) const;
  CellRange(std::shared_ptr<AutomationState> app, std::shared_ptr<BookState> book, SheetModel* sheet, int firstRow,
            int firstColumn, int lastRow, int lastColumn)
      : app_(std::move(app)), book_(std::move(book)), sheet_(sheet), firstRow_(firstRow),
        firstColumn_(firstColumn), lastRow_(lastRow), lastColumn_(lastColumn) {}
  std::shared_ptr<AutomationState> app_;
  std::shared_ptr<BookState> book_;
  SheetModel* sheet_;
  int firstRow_, firstColumn_, lastRow_, lastColumn_;
};

// The font of a range's cells (Range.Font): only the weight is kept.
class CellFont {
 public:
  // Makes the range's cells bold, or not.
  void setBold(bool bold) const;
  // Whether the range's first cell is bold.
  bool Bold() const;

 private:
  friend class CellRange;
  explicit CellFont(CellRange range) : range_(std::move(range)) {}
  CellRange range_;
};

// One border of a range's cells (Range.Borders(xlEdgeBottom)).
class CellBorder {
 public:
  // The weight of the border line: xlHairline, xlThin, xlMedium or xlThick.
  void setWeight(int weight) const;
  // The weight of the first cell's border, 0 when it has none.
  int Weight() const;

 private:
  friend class CellRange;
  explicit CellBorder(CellRange range) : range_(std::move(range)) {}
  CellRange range_;
};

// One column of a worksheet.
class SheetColumn {
 public:
  // Fits the column's width to the widest text it holds; an empty column keeps its width.
  void AutoFit() const;
  // Sets the column's width, in characters of the default font's digits.
  void setColumnWidth(double width) const;
  // The column's width, or -1 while it keeps the default width.
  double ColumnWidth() const;
  // The number format of the whole column, its cells' included.
  void setNumberFormat(const std::string& format) const;

 private:
  friend class Worksheet;
  SheetColumn(std::shared_ptr<AutomationState> app, std::shared_ptr<BookState> book, SheetModel* sheet, int column)
      : app_(std::move(app)), book_(std::move(book)), sheet_(sheet), column_(column) {}
  std::shared_ptr<AutomationState> app_;
  std::shared_ptr<BookState> book_;
  SheetModel* sheet_;
  int column_;
};

class Worksheet {
 public:
  // The cell of a text address ("A1", "AM1", "$B$7").
  CellRange Range(const std::string& address) const;
  // The cell of a row and a column, both 1-based.
  CellRange Cells(int row, int column) const;
  // The block from one cell to another (the first cells of two ranges).
  CellRange Range(const CellRange& from, const CellRange& to) const;
  // The block from the first to the last row and column holding a value or a format
  // (A1 on an empty sheet).
  CellRange UsedRange() const;
  // Column n, 1-based.
  SheetColumn Columns(int column) const;
  // The sheet's name, in code page 437.
  std::string Name() const;
  // Not a call of the application's: moves (row, column) to the first cell at or after
  // it, in row order, that holds a value; false when none follows. Tools walk a sheet
  // with it instead of visiting every cell of its used range.
  bool NextStoredCell(int& row, int& column) const;

 private:
  friend class Workbook;
  friend class Application;
  Worksheet(std::shared_ptr<AutomationState> app, std::shared_ptr<BookState> book, SheetModel* sheet)
      : app_(std::move(app)), book_(std::move(book)), sheet_(sheet) {}
  std::shared_ptr<AutomationState> app_;
  std::shared_ptr<BookState> book_;
  SheetModel* sheet_;
};

// The window of the active workbook (Application.ActiveWindow), over its active sheet:
// where it is split and whether the panes above and left of the split are frozen.
class SheetWindow {
 public:
  // Rows above the split (0: none).
  void setSplitRow(int rows) const;
  int SplitRow() const;
  // Columns left of the split (0: none).
  void setSplitColumn(int columns) const;
  int SplitColumn() const;
  // Freezes the panes at the split, or without one above and left of the active
  // cell, so that they stay in view; false unfreezes them.
  void setFreezePanes(bool freeze) const;
  bool FreezePanes() const;

 private:
  friend class Application;
  SheetWindow(std::shared_ptr<AutomationState> app, std::shared_ptr<BookState> book, SheetModel* sheet)
      : app_(std::move(app)), book_(std::move(book)), sheet_(sheet) {}
  std::shared_ptr<AutomationState> app_;
  std::shared_ptr<BookState> book_;
  SheetModel* sheet_;
};

class Workbook {
 public:
  // Sheet n of the workbook, 1-based.
  Worksheet Worksheets(int index) const;
  // The sheet that is active in the workbook.
  Worksheet ActiveSheet() const;
  // Saves a new workbook at path; a path without extension gets ".xlsx". Only the
  // .xlsx format is written.
  void SaveAs(const std::string& path) const;
  // The workbook's file name ("Book1" before it is saved).
  std::string Name() const;

 private:
  friend class WorkbookCollection;
  Workbook(std::shared_ptr<AutomationState> app, std::shared_ptr<BookState> book)
      : app_(std::move(app)), book_(std::move(book)) {}
  std::shared_ptr<AutomationState> app_;
  std::shared_ptr<BookState> book_;
};

class WorkbookCollection {
 public:
  // A new workbook of one empty sheet; it becomes the active workbook.
  Workbook Add() const;
  // Opens a stored workbook; a path without extension finds its .xlsx file, else its
  // .xls file, names compared without regard to case. It becomes the active workbook.
  Workbook Open(const std::string& path) const;
  // The number of open workbooks.
  int Count() const;

 private:
  friend class Application;
  explicit WorkbookCollection(std::shared_ptr<AutomationState> app) : app_(std::move(app)) {}
  std::shared_ptr<AutomationState> app_;
};

class Application {
 public:
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // The application's workbooks.
  WorkbookCollection Workbooks();
  // The active sheet of the active workbook.
  Worksheet ActiveSheet();
  // The window of the active workbook.
  SheetWindow ActiveWindow();
  // Shows or hides the application (it has no window of its own here).
  void setVisible(bool visible);
  // Whether the application was made visible.
  bool Visible() const;
  // Ends the application: its workbooks are closed without saving, and any later
  // call through its objects is refused.
  void Quit();

 private:
  friend std::unique_ptr<Application> createAutomationObject(const std::string& progId);
  Application();
  std::shared_ptr<AutomationState> state_;
};

// Makes a new automation object for the ProgID "Excel.Application" (in any case);
// any other ProgID raises "TOleAuto" -1. Being built in, the application is never
// missing.
std::unique_ptr<Application> createAutomationObject(const std::string& progId);

// How many automation objects have been made in this run (for tests).
int automationObjectsMade();

}  // namespace rukal
