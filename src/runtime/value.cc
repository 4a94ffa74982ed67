#include "runtime/value.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace rukal {

int32_t julianDay(int year, int month, int day) {
  // Fliegel and Van Flandern's conversion, in integer arithmetic.
  int a = (14 - month) / 12;
  int y = year + 4800 - a;
  int m = month + 12 * a - 3;
  return day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
}

void civilDate(int32_t julian, int& year, int& month, int& day) {
  int a = julian + 32044;
  int b = (4 * a + 3) / 146097;
  int c = a - 146097 * b / 4;
  int d = (4 * c + 3) / 1461;
  int e = c - 1461 * d / 4;
  int m = (5 * e + 2) / 153;
  day = e - (153 * m + 2) / 5 + 1;
  month = m + 3 - 12 * (m / 10);
  year = 100 * b + d - 4800 + m / 10;
}

bool validDate(int year, int month, int day) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  int length = lengths[month - 1] + (month == 2 && leap ? 1 : 0);
  return day <= length;
}

namespace {

// The decimal digits of |value| rounded half away from zero at `decimals`, working
// on its 15-significant-digit decimal form. Answers the digits with the point
// implied `decimals` places from the right.
std::string roundedDigits(double value, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.14e", std::fabs(value));
  // buf: d.dddddddddddddde[+-]xx
  std::string mantissa;
  mantissa += buf[0];
  mantissa.append(buf + 2, 14);
  int exponent = std::atoi(buf + 17);
  // Digits of the integer part: exponent + 1. The kept digits: exponent + 1 + decimals.
  int keep = exponent + 1 + decimals;
  if (keep < 0) return std::string(decimals + 1, '0');
  std::string digits = mantissa;
  if (keep < static_cast<int>(digits.size())) {
    bool up = digits[keep] >= '5';
    digits.resize(keep);
    if (up) {
      int i = keep - 1;
      while (i >= 0 && digits[i] == '9') digits[i--] = '0';
      if (i >= 0) {
        ++digits[i];
      } else {
        digits.insert(digits.begin(), '1');
      }
    }
    if (digits.empty()) digits.push_back('0');
  } else {
    digits.append(keep - digits.size(), '0');
  }
  // Make sure there is at least one digit before the point.
  if (static_cast<int>(digits.size()) <= decimals) digits.insert(0, decimals + 1 - digits.size(), '0');
  // Strip leading zeros of the integer part, keeping one.
  size_t intLength = digits.size() - decimals;
  size_t strip = 0;
  while (strip + 1 < intLength && digits[strip] == '0') ++strip;
  return digits.substr(strip);
}

}  // namespace

std::string formatFixed(double value, int decimals) {
  if (!std::isfinite(value)) return value > 0 ? "inf" : value < 0 ? "-inf" : "nan";
  if (decimals < 0) decimals = 0;
  std::string digits = roundedDigits(value, decimals);
  bool zero = digits.find_first_not_of('0') == std::string::npos;
  std::string text;
  if (value < 0 && !zero) text += '-';
  if (decimals == 0) {
    text += digits;
  } else {
    text += digits.substr(0, digits.size() - decimals);
    text += '.';
    text += digits.substr(digits.size() - decimals);
  }
  return text;
}

double roundHalfAway(double value, int decimals) {
  if (!std::isfinite(value)) return value;
  return std::strtod(formatFixed(value, decimals).c_str(), nullptr);
}

}  // namespace rukal
