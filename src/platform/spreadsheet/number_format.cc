#include "platform/spreadsheet/number_format.h"

namespace rukal {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// An elapsed-time bracket: [h], [hh], [mm], [ss] and so on.
bool isElapsed(std::string_view inside) {
  if (inside.empty()) return false;
  char first = lower(inside[0]);
  if (first != 'h' && first != 'm' && first != 's') return false;
  for (char c : inside)
    if (lower(c) != first) return false;
  return true;
}

}  // namespace

bool isBuiltinDateFormat(int id) {
  return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58);
}

bool isDateFormatCode(std::string_view code) {
  size_t i = 0;
  while (i < code.size()) {
    char c = code[i];
    if (c == '"') {  // quoted text
      size_t end = code.find('"', i + 1);
      if (end == std::string_view::npos) return false;
      i = end + 1;
    } else if (c == '\\' || c == '_' || c == '*') {  // escape, padding, fill: the next char is literal
      i += 2;
    } else if (c == '[') {  // colour, locale, condition or elapsed time
      size_t end = code.find(']', i + 1);
      if (end == std::string_view::npos) return false;
      if (isElapsed(code.substr(i + 1, end - i - 1))) return true;
      i = end + 1;
    } else {
      char l = lower(c);
      if (l == 'd' || l == 'm' || l == 'y' || l == 'h' || l == 's') {
        // "General" has none of these letters; exponents and digits neither.
        return true;
      }
      ++i;
    }
  }
  return false;
}

bool showsDate(long formatId, const std::string* customCode) {
  if (customCode) return isDateFormatCode(*customCode);
  return formatId >= 0 && formatId <= 0xFFFF && isBuiltinDateFormat(static_cast<int>(formatId));
}

}  // namespace rukal
