// The width that fits a column to its texts, in the application's width unit: the
// number of digit widths of the default font (Calibri 11, 7 pixels a digit at 96 dpi)
// that the widest cell's text takes, with a little room beside it.
#pragma once

#include <string_view>

namespace rukal {

// The pixels a code page 437 text takes in the default font.
int textPixels(std::string_view cp437);

// The column width that shows a text of that many pixels whole, rounded up to
// the 1/256 of a character that the file stores.
double widthForPixels(int pixels);

}  // namespace rukal
