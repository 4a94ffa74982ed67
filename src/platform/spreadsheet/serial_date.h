// Workbook serial numbers of dates: days since the epoch of the workbook's date
// system, with the time of day as the fraction.
#pragma once

#include <string_view>

#include "runtime/value.h"

namespace rukal {

// The value of a date-formatted number: a date when its time of day, to the
// millisecond, is zero, else a date-time; the number itself when it names no day
// of the calendar (negative, or past 31/12/9999). In the 1900 system serial 60 is the
// 29 February 1900 that never was: it is delivered as 28 February 1900; serials 1 to
// 59 count from 31 December 1899 as the application shows them (1 is 1 January 1900),
// and 0 is the automation's day zero, 30 December 1899.
Value serialToValue(double serial, bool date1904);

// The value of an ISO 8601 text ("2024-03-05", "2024-03-05T10:30:00.250"), as a date
// or a date-time like serialToValue; a time of day alone ("10:10:10") is that time on
// the day zero, as serialToValue gives a fraction below 1. False when the text is
// neither.
bool isoToValue(std::string_view text, Value& out);

// The value of a number cell, whichever the workbook's format: the date, date-time or
// time of serialToValue when its number format shows one, else the number itself.
Value numberCellValue(double number, bool dateFormat, bool date1904);

}  // namespace rukal
