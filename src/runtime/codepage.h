// Code page 437, the program's text encoding, and UTF-8, the encoding of workbook
// files and of the GUI. Texts are converted only at those edges.
#pragma once

#include <string>
#include <string_view>

namespace rukal {

// Every byte of a code page 437 text as UTF-8.
std::string cp437ToUtf8(std::string_view text);

// A UTF-8 text in code page 437. A character that code page 437 lacks becomes the
// closest one it has (an accented letter its base letter), else "?"; a malformed
// UTF-8 sequence becomes "?" byte by byte.
std::string utf8ToCp437(std::string_view text);

// The code page 437 byte for a Unicode code point, or -1 when it has none.
int cp437FromCodePoint(char32_t cp);

// The Unicode code point of a code page 437 byte.
char32_t cp437ToCodePoint(unsigned char byte);

// Appends a code point to a UTF-8 text.
void appendUtf8(std::string& out, char32_t cp);

}  // namespace rukal
