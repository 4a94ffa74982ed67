// Reading values in tests: the text, number or date a value holds, or a mark that
// fails the comparison when it holds another kind.
#pragma once

#include <string>

#include "runtime/value.h"

namespace rukal::test {

inline std::string text(const Value& v) {
  const std::string* s = std::get_if<std::string>(&v);
  return s ? *s : "<not a text>";
}

inline double number(const Value& v) {
  const double* n = std::get_if<double>(&v);
  return n ? *n : -99999;
}

inline Date date(const Value& v) {
  const Date* d = std::get_if<Date>(&v);
  return d ? *d : Date{-1};
}

inline Date ymd(int y, int m, int d) { return Date{julianDay(y, m, d)}; }

// The text cut or filled with blanks to a field's width.
inline std::string padded(std::string s, size_t width) {
  s.resize(width, ' ');
  return s;
}

}  // namespace rukal::test
