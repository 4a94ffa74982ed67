#include "platform/spreadsheet/column_fit.h"
#include "platform/spreadsheet/sheet_model.h"
#include "platform/spreadsheet/text_display.h"

namespace rukal {

Value MemorySheet::value(int row, int column) {
  auto it = cells_.find({row, column});
  return it == cells_.end() ? Value{Nil{}} : it->second;
}

UsedBlock MemorySheet::usedBlock() {
  UsedBlock block;
  for (const auto& [at, v] : cells_) block.add(at.first, at.second);
  return block;
}

bool MemorySheet::nextStoredCell(int& row, int& column) {
  auto it = cells_.lower_bound({row, column});
  if (it == cells_.end()) return false;
  row = it->first.first;
  column = it->first.second;
  return true;
}

void MemorySheet::setValue(int row, int column, const Value& value) {
  if (isNil(value)) cells_.erase({row, column});
  else cells_[{row, column}] = value;
}

void MemorySheet::setColumnWidth(int column, double width) { widths_[column] = width; }

void MemorySheet::autoFit(int column) {
  int widest = 0;
  for (const auto& [at, v] : cells_) {
    if (at.second != column) continue;
    int pixels = textPixels(displayText(v));
    if (pixels > widest) widest = pixels;
  }
  // A column without contents keeps its width.
  if (widest > 0) widths_[column] = widthForPixels(widest);
}

void MemorySheet::setBold(int row, int column, bool bold) { formats_[{row, column}].bold = bold; }

void MemorySheet::setBottomBorder(int row, int column, int weight) {
  formats_[{row, column}].bottomBorder = weight;
}

void MemorySheet::setNumberFormat(int row, int column, const std::string& format) {
  formats_[{row, column}].numberFormat = format;
}

void MemorySheet::setColumnNumberFormat(int column, const std::string& format) {
  columnFormats_[column] = format;
  for (auto& [at, cell] : formats_)
    if (at.second == column) cell.numberFormat = format;
}

CellFormat MemorySheet::format(int row, int column) const {
  CellFormat shown;
  if (auto it = formats_.find({row, column}); it != formats_.end()) shown = it->second;
  if (!shown.numberFormat) {
    if (auto it = columnFormats_.find(column); it != columnFormats_.end()) shown.numberFormat = it->second;
  }
  return shown;
}

void MemorySheet::freezePanes(int rows, int columns) {
  frozenRows_ = rows;
  frozenColumns_ = columns;
}

void MemorySheet::select(const UsedBlock& block) { selection_ = block; }

void MemorySheet::setSplit(int rows, int columns) {
  splitRows_ = rows;
  splitColumns_ = columns;
}

double MemorySheet::columnWidth(int column) const {
  auto it = widths_.find(column);
  return it == widths_.end() ? -1 : it->second;
}

}  // namespace rukal
