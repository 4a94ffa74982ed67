// Texts of workbook cells as the program holds them: the file's UTF-8 with its
// _xHHHH_ escapes decoded, turned into code page 437 by the program's own table
// (a character that code page 437 lacks becomes its base letter, else "?").
#pragma once

#include <string>
#include <string_view>

namespace rukal {

// Decodes the _xHHHH_ escapes of a workbook text (_x000D_ is a carriage return,
// _x005F_ a literal underscore; a surrogate pair of escapes is one character).
std::string decodeEscapes(std::string_view utf8);

// A workbook text in code page 437.
std::string cellTextToCp437(std::string_view utf8);

// The most characters a cell text holds in the application; a workbook text longer
// than that is refused before it is held whole.
constexpr size_t kMaxCellText = 32767;

// Counts the characters of a text that arrives in pieces, in the application's unit
// (UTF-16 code units, an _xHHHH_ escape counted as the one unit it stands for), so
// that a text can be refused as soon as it passes kMaxCellText.
class TextLength {
 public:
  // Counts what `text` (all that has arrived so far) holds beyond the last call.
  // `final` when nothing more will come; the count is then exact.
  size_t count(std::string_view text, bool final = false);
  // Starts a new text.
  void reset() { at_ = counted_ = 0; }

 private:
  size_t at_ = 0;       // the first byte not yet counted
  size_t counted_ = 0;  // units up to at_
};

}  // namespace rukal
