// The values the program computes with: texts (code page 437 bytes), numbers,
// dates, logicals, and nothing. Date-times come only from workbooks.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace rukal {

// A calendar date as its Julian day number; 0 is the empty date.
struct Date {
  int32_t julian = 0;
  bool empty() const { return julian == 0; }
  friend bool operator==(Date, Date) = default;
  friend auto operator<=>(Date, Date) = default;
};

// A date with a time of day in milliseconds (never 0 for a workbook's date-time).
struct DateTime {
  Date date;
  int32_t millis = 0;
  friend bool operator==(DateTime, DateTime) = default;
};

struct Nil {
  friend bool operator==(Nil, Nil) = default;
};

using Value = std::variant<Nil, std::string, double, Date, bool, DateTime>;

inline bool isNil(const Value& v) { return std::holds_alternative<Nil>(v); }
inline bool isText(const Value& v) { return std::holds_alternative<std::string>(v); }
inline bool isNumber(const Value& v) { return std::holds_alternative<double>(v); }
inline bool isDate(const Value& v) { return std::holds_alternative<Date>(v); }
inline bool isLogical(const Value& v) { return std::holds_alternative<bool>(v); }

// The Julian day number of a Gregorian date (no check of its validity).
int32_t julianDay(int year, int month, int day);

// The Gregorian year, month and day of a Julian day number.
void civilDate(int32_t julian, int& year, int& month, int& day);

// True when year (1..9999), month and day form a valid Gregorian date.
bool validDate(int year, int month, int day);

// Rounds to the given decimals on the number's decimal form at 15 significant
// digits, a half going away from zero: 1.005 gives 1.01, 2.675 gives 2.68.
double roundHalfAway(double value, int decimals);

// The number with exactly `decimals` decimals, rounded as roundHalfAway, without
// separators or exponent; "-" before the first digit when negative ("-0.00" never).
std::string formatFixed(double value, int decimals);

// The same text written into out (of `size` characters, unterminated); answers its
// length, which is more than size when it did not fit, or -1 for a non-finite value.
int formatFixedInto(double value, int decimals, char* out, int size);

}  // namespace rukal
