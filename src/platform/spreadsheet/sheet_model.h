// What a worksheet of the automation holds behind its calls: a sheet read from a
// workbook file, or one being laid out in a new workbook.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/spreadsheet/used_block.h"
#include "runtime/value.h"

namespace rukal {

class SheetModel {
 public:
  virtual ~SheetModel() = default;
  // The sheet's name (code page 437).
  virtual const std::string& name() const = 0;
  // The value of a cell (1-based); a WorkbookFault when the file's cell is unreadable.
  virtual Value value(int row, int column) = 0;
  // The block of used cells.
  virtual UsedBlock usedBlock() = 0;
  // The first cell at or after (row, column), in row and then column order, that the
  // sheet stores a value for; false when none follows. Tools walk a sheet with it.
  virtual bool nextStoredCell(int& row, int& column) = 0;
  // Writes a cell's value; a WorkbookFault where the sheet cannot be changed.
  virtual void setValue(int row, int column, const Value& value) = 0;
  // Sets a column's width in the application's unit (characters of the default font).
  virtual void setColumnWidth(int column, double width) = 0;
  // Fits a column's width to its contents.
  virtual void autoFit(int column) = 0;
  // The column's width, or a negative number when it keeps the default width.
  virtual double columnWidth(int column) const = 0;
};

// The look of a cell of a new workbook: each part unset until the program sets it.
struct CellFormat {
  std::optional<bool> bold;
  std::optional<int> bottomBorder;  // the application's weight: xlHairline, xlThin, xlMedium, xlThick
  std::optional<std::string> numberFormat;
  friend bool operator==(const CellFormat&, const CellFormat&) = default;
};

// A sheet of a new workbook: its cells, widths and formats, the frozen panes and the
// selection, kept until the workbook is saved.
class MemorySheet : public SheetModel {
 public:
  explicit MemorySheet(std::string name) : name_(std::move(name)) {}
  const std::string& name() const override { return name_; }
  Value value(int row, int column) override;
  UsedBlock usedBlock() override;
  bool nextStoredCell(int& row, int& column) override;
  void setValue(int row, int column, const Value& value) override;
  void setColumnWidth(int column, double width) override;
  void autoFit(int column) override;
  double columnWidth(int column) const override;

  // Cells by (row, column), in row order.
  const std::map<std::pair<int, int>, Value>& cells() const { return cells_; }
  // Widths set, by column.
  const std::map<int, double>& widths() const { return widths_; }

  // The cell's bold font, bottom border and number format.
  void setBold(int row, int column, bool bold);
  void setBottomBorder(int row, int column, int weight);
  void setNumberFormat(int row, int column, const std::string& format);
  // A whole column's number format, which every cell of the column takes (the ones
  // formatted already too).
  void setColumnNumberFormat(int column, const std::string& format);
  // The format a cell shows: its own parts, else its column's number format.
  CellFormat format(int row, int column) const;
  // Cells with a format of their own, by (row, column); columns' number formats.
  const std::map<std::pair<int, int>, CellFormat>& formats() const { return formats_; }
  const std::map<int, std::string>& columnFormats() const { return columnFormats_; }

  // The rows above and the columns left of the frozen panes (0 and 0: none).
  void freezePanes(int rows, int columns);
  int frozenRows() const { return frozenRows_; }
  int frozenColumns() const { return frozenColumns_; }
  // The selected block, its first cell the active cell (A1 until something is selected).
  void select(const UsedBlock& block);
  const UsedBlock& selection() const { return selection_; }
  // Where the sheet's window is split: rows above and columns left of the split.
  void setSplit(int rows, int columns);
  int splitRows() const { return splitRows_; }
  int splitColumns() const { return splitColumns_; }

 private:
  std::string name_;
  std::map<std::pair<int, int>, Value> cells_;
  std::map<int, double> widths_;
  std::map<std::pair<int, int>, CellFormat> formats_;
  std::map<int, std::string> columnFormats_;
  int frozenRows_ = 0;
  int frozenColumns_ = 0;
  int splitRows_ = 0;
  int splitColumns_ = 0;
  UsedBlock selection_{1, 1, 1, 1, false};
};

}  // namespace rukal
