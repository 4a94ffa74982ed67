// What a worksheet of the automation holds behind its calls: a sheet read from a
// workbook file, or one being laid out in a new workbook.
#pragma once

#include <map>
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

// A sheet of a new workbook: its cells and widths, kept until the workbook is saved.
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

 private:
  std::string name_;
  std::map<std::pair<int, int>, Value> cells_;
  std::map<int, double> widths_;
};

}  // namespace rukal
