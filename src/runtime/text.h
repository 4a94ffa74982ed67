// Small operations on the program's texts (code page 437 bytes).
#pragma once

#include <string>
#include <string_view>

namespace rukal {

// The text without its leading and trailing blanks (ALLTRIM of the program's texts).
inline std::string trimBlanks(std::string_view text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::string();
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

}  // namespace rukal
