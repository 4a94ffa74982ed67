// The used block of a sheet: from the first to the last row and column that hold a
// value or a formatted cell. An empty sheet's block is the single cell A1, as the
// application reports it.
#pragma once

namespace rukal {

struct UsedBlock {
  int firstRow = 1;
  int lastRow = 1;
  int firstColumn = 1;
  int lastColumn = 1;
  bool empty = true;

  // Takes a used cell into the block.
  void add(int row, int column) {
    if (empty) {
      firstRow = lastRow = row;
      firstColumn = lastColumn = column;
      empty = false;
      return;
    }
    if (row < firstRow) firstRow = row;
    if (row > lastRow) lastRow = row;
    if (column < firstColumn) firstColumn = column;
    if (column > lastColumn) lastColumn = column;
  }
};

}  // namespace rukal
