#include "platform/spreadsheet/cell_text.h"

#include "runtime/codepage.h"

namespace rukal {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of "_xHHHH_" at i, or -1.
long escapeAt(std::string_view s, size_t i) {
  if (i + 7 > s.size() || s[i] != '_' || s[i + 1] != 'x' || s[i + 6] != '_') return -1;
  long v = 0;
  for (size_t k = i + 2; k < i + 6; ++k) {
    int h = hexValue(s[k]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

}  // namespace

std::string decodeEscapes(std::string_view s) {
  if (s.find("_x") == std::string_view::npos) return std::string(s);
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    long unit = escapeAt(s, i);
    if (unit < 0) {
      out += s[i++];
      continue;
    }
    i += 7;
    char32_t cp = static_cast<char32_t>(unit);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      long low = escapeAt(s, i);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        cp = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
        i += 7;
      } else {
        cp = U'?';
      }
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      cp = U'?';
    }
    appendUtf8(out, cp);
  }
  return out;
}

std::string cellTextToCp437(std::string_view utf8) { return utf8ToCp437(decodeEscapes(utf8)); }

size_t TextLength::count(std::string_view s, bool final) {
  while (at_ < s.size()) {
    if (s[at_] == '_') {
      if (at_ + 7 > s.size() && !final) break;  // an escape may begin here
      if (escapeAt(s, at_) >= 0) {
        ++counted_;
        at_ += 7;
        continue;
      }
    }
    unsigned char b = static_cast<unsigned char>(s[at_++]);
    if ((b & 0xC0) != 0x80) counted_ += b >= 0xF0 ? 2 : 1;
  }
  return counted_;
}

}  // namespace rukal
