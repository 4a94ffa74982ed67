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

}  // namespace rukal
