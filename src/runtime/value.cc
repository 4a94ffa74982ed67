#include "runtime/value.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// Writes |value| rounded half away from zero at `decimals` into out as digits with
// the point implied `decimals` places from the right (at least decimals + 1 digits,
// no leading zeros beyond that), working on its 15-significant-digit decimal form.
// Answers the number of digits; out must hold 330 + decimals characters.
int roundedDigits(double value, int decimals, char* out) {
  char sci[32];
  auto done = std::to_chars(sci, sci + sizeof sci, std::fabs(value), std::chars_format::scientific, 14);
  // sci: d.dddddddddddddde[+-]xx
  char mantissa[15];
  mantissa[0] = sci[0];
  std::memcpy(mantissa + 1, sci + 2, 14);
  const char* e = sci + 17;
  int exponent = 0;
  bool negative = *e == '-';
  for (const char* p = e + 1; p < done.ptr; ++p) exponent = exponent * 10 + (*p - '0');
  if (negative) exponent = -exponent;
  int keep = exponent + 1 + decimals;  // digits kept from the mantissa's first
  int n = 0;
  if (keep < 0) {
    // Below half a unit of the last place kept.
  } else if (keep < 15) {
    bool up = mantissa[keep] >= '5';
    std::memcpy(out, mantissa, keep);
    n = keep;
    if (up) {
      int i = n - 1;
      while (i >= 0 && out[i] == '9') out[i--] = '0';
      if (i >= 0) {
        ++out[i];
      } else {
        std::memmove(out + 1, out, n);
        out[0] = '1';
        ++n;
      }
    }
  } else {
    std::memcpy(out, mantissa, 15);
    std::memset(out + 15, '0', keep - 15);
    n = keep;
  }
  if (n <= decimals) {
    int pad = decimals + 1 - n;
    std::memmove(out + pad, out, n);
    std::memset(out, '0', pad);
    n += pad;
  }
  // Leading zeros of the integer part go, one stays.
  int strip = 0;
  while (strip + 1 < n - decimals && out[strip] == '0') ++strip;
  if (strip > 0) {
    std::memmove(out, out + strip, n - strip);
    n -= strip;
  }
  return n;
}

}  // namespace

int formatFixedInto(double value, int decimals, char* out, int size) {
  if (!std::isfinite(value) || decimals < 0 || decimals > 30) return -1;
  char digits[400];
  int n = roundedDigits(value, decimals, digits);
  bool zero = true;
  for (int i = 0; i < n && zero; ++i) zero = digits[i] == '0';
  int length = n + (decimals > 0 ? 1 : 0) + (value < 0 && !zero ? 1 : 0);
  if (length > size) return length;
  char* p = out;
  if (value < 0 && !zero) *p++ = '-';
  std::memcpy(p, digits, n - decimals);
  p += n - decimals;
  if (decimals > 0) {
    *p++ = '.';
    std::memcpy(p, digits + n - decimals, decimals);
  }
  return length;
}

std::string formatFixed(double value, int decimals) {
  if (!std::isfinite(value)) return value > 0 ? "inf" : value < 0 ? "-inf" : "nan";
  if (decimals < 0) decimals = 0;
  char buffer[400];
  int n = formatFixedInto(value, decimals, buffer, sizeof buffer);
  return std::string(buffer, n > 0 && n <= static_cast<int>(sizeof buffer) ? n : 0);
}

double roundHalfAway(double value, int decimals) {
  if (!std::isfinite(value)) return value;
  return std::strtod(formatFixed(value, decimals).c_str(), nullptr);
}

}  // namespace rukal
