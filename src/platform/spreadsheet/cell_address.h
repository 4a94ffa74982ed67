// Cell addresses of a worksheet: "AM1" and (row, column) pairs, both 1-based, within
// the sheet's limits of 1048576 rows and 16384 columns (XFD).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rukal {

constexpr int kMaxSheetRows = 1048576;
constexpr int kMaxSheetColumns = 16384;

struct CellRef {
  int row = 0;     // 1-based; 0 when the reference names a column only
  int column = 0;  // 1-based
};

// Parses "B7", "$B$7" or "b7"; nothing when the text is no single cell address
// or lies beyond the sheet's limits.
std::optional<CellRef> parseCellAddress(std::string_view text);

// Parses the column letters and row digits of a cell reference as workbook files
// write it ("AB12"); a reference without digits gives row 0.
std::optional<CellRef> parseCellReference(std::string_view text);

// The letters of a 1-based column: 1 is "A", 27 is "AA", 39 is "AM".
std::string columnLetters(int column);

}  // namespace rukal
