// Dates as text under the date format in force (DTOC, CTOD).
#pragma once

#include <string>
#include <string_view>

#include "runtime/value.h"

namespace rukal {

// The date's text in the format's order and separators ("05/03/2024" under
// "DD/MM/YYYY"); the empty date gives the format's shape with blanks for digits.
std::string DTOC(Date date);

// The date that the text holds, read in the format's order of day, month and year;
// the empty date when the text holds no valid date.
Date CTOD(std::string_view text);

// "dd/mm/yyyy" whatever the format in force (for reports and tools).
std::string dateText(Date date);

// The date as the eight digits YYYYMMDD, blanks for the empty date (DBF storage, DTOS).
std::string DTOS(Date date);

// The same eight characters written at out.
void dateDigits(Date date, char* out);

// The date that eight digits YYYYMMDD name; the empty date for blanks or an invalid date.
Date dateFromDigits(std::string_view digits);

}  // namespace rukal
