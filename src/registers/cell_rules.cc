#include "registers/cell_rules.h"

#include <cmath>
#include <cstdlib>

#include "runtime/dates.h"
#include "runtime/text.h"

namespace rukal {

std::string cellText(const Value& value, NumberClass numberClass) {
  if (const double* number = std::get_if<double>(&value)) {
    switch (numberClass) {
      case NumberClass::Whole: return formatFixed(*number, 0);
      case NumberClass::TwoDigit: {
        std::string whole = formatFixed(*number, 0);
        if (whole.size() < 2) return std::string(2 - whole.size(), '0') + whole;
        return whole.substr(0, 2);
      }
      case NumberClass::SevenDecimal: return formatFixed(*number, 7);
      case NumberClass::TwoDecimal: return formatFixed(*number, 2);
    }
  }
  if (const Date* date = std::get_if<Date>(&value)) return dateText(*date);
  if (const std::string* text = std::get_if<std::string>(&value)) return trimBlanks(*text);
  return " ";
}

double textNumber(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
  std::string number;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) number += text[i++];
  bool point = false, digit = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c >= '0' && c <= '9') {
      digit = true;
      number += c;
    } else if (c == '.' && !point) {
      point = true;
      number += c;
    } else {
      break;
    }
  }
  if (!digit) return 0;
  double value = std::strtod(number.c_str(), nullptr);
  return std::isfinite(value) ? value : 0;
}

Value assignedValue(const std::string& text, Assignment form) {
  switch (form) {
    case Assignment::AsIs: return text;
    case Assignment::Capitals: {
      std::string upper = text;
      for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      }
      return upper;
    }
    case Assignment::Number: return textNumber(text);
    case Assignment::Date: return CTOD(text);
    case Assignment::Month: return text.size() > 3 ? text.substr(3, 2) : std::string();
  }
  return text;
}

bool isEndMarker(const std::string& text) { return trimBlanks(text).compare(0, 3, "FIN") == 0; }

}  // namespace rukal
