#include "platform/spreadsheet/serial_date.h"

#include <cmath>
#include <string_view>

namespace rukal {
namespace {

const int32_t kLastJulian = julianDay(9999, 12, 31);

Value dateValue(int32_t julian, int64_t millis) {
  if (millis == 0) return Date{julian};
  return DateTime{Date{julian}, static_cast<int32_t>(millis)};
}

bool digits(std::string_view text, size_t at, size_t count, int& out) {
  if (at + count > text.size()) return false;
  out = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    out = out * 10 + (text[i] - '0');
  }
  return true;
}

}  // namespace

Value serialToValue(double serial, bool date1904) {
  if (!std::isfinite(serial) || serial < 0) return serial;
  double days = std::floor(serial);
  int64_t millis = std::llround((serial - days) * 86400000.0);
  if (millis >= 86400000) {
    days += 1;
    millis -= 86400000;
  }
  // Far past the last day of the calendar (as far as the largest number a cell holds):
  // the number, before any conversion that could not hold it.
  if (days > kLastJulian) return serial;
  int64_t whole = static_cast<int64_t>(days);
  int64_t julian;
  if (date1904) {
    julian = julianDay(1904, 1, 1) + whole;
  } else if (whole >= 61 || whole == 0) {
    julian = julianDay(1899, 12, 30) + whole;
  } else if (whole == 60) {
    julian = julianDay(1900, 2, 28);
  } else {
    julian = julianDay(1899, 12, 31) + whole;
  }
  if (julian > kLastJulian) return serial;
  return dateValue(static_cast<int32_t>(julian), millis);
}

namespace {

// The milliseconds of "HH:MM[:SS[.fff]][Z]" from `at` to the end of the text; false
// when the rest is not such a time of day.
bool timeOfDay(std::string_view text, size_t at, int64_t& millis) {
  int hour, minute, second = 0;
  if (!digits(text, at, 2, hour) || text.size() < at + 5 || text[at + 2] != ':' || !digits(text, at + 3, 2, minute))
    return false;
  size_t i = at + 5;
  if (i < text.size() && text[i] == ':') {
    if (!digits(text, i + 1, 2, second)) return false;
    i += 3;
  }
  double fraction = 0, scale = 0.1;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      fraction += (text[i] - '0') * scale;
      scale /= 10;
      ++i;
    }
  }
  if (i < text.size() && text[i] == 'Z') ++i;
  if (i != text.size() || hour > 23 || minute > 59 || second > 59) return false;
  millis = (hour * 3600LL + minute * 60LL + second) * 1000LL + std::llround(fraction * 1000.0);
  return true;
}

}  // namespace

bool isoToValue(std::string_view text, Value& out) {
  int64_t millis = 0;
  int32_t julian;
  int year, month, day;
  if (text.size() >= 5 && text[2] == ':') {
    // A time of day alone.
    if (!timeOfDay(text, 0, millis)) return false;
    julian = julianDay(1899, 12, 30);
  } else {
    if (!digits(text, 0, 4, year) || text.size() < 10 || text[4] != '-' || !digits(text, 5, 2, month) ||
        text[7] != '-' || !digits(text, 8, 2, day) || !validDate(year, month, day))
      return false;
    if (text.size() > 10 && ((text[10] != 'T' && text[10] != ' ') || !timeOfDay(text, 11, millis))) return false;
    julian = julianDay(year, month, day);
  }
  if (millis >= 86400000) {
    julian += 1;
    millis -= 86400000;
  }
  out = dateValue(julian, millis);
  return true;
}

Value numberCellValue(double number, bool dateFormat, bool date1904) {
  return dateFormat ? serialToValue(number, date1904) : Value{number};
}

}  // namespace rukal
