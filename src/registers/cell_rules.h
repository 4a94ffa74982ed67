// How a workbook cell becomes a staging field value: the cell text by the value's
// kind and the column's number class, then one of the assignment forms.
#pragma once

#include <optional>
#include <string>

#include "runtime/value.h"

namespace rukal {

// How a number cell is written as text.
enum class NumberClass { Whole, TwoDigit, SevenDecimal, TwoDecimal };

// How a cell text goes into its field.
enum class Assignment { AsIs, Capitals, Number, Date, Month };

// The cell text of a non-empty cell value: numbers by their class, dates as
// "dd/mm/yyyy", texts trimmed, anything else one blank.
std::string cellText(const Value& value, NumberClass numberClass);

// The value that a cell text gives under an assignment form: the text itself, in
// capitals, read as a number, read as a date, or its fourth and fifth characters.
Value assignedValue(const std::string& cellText, Assignment form);

// A text read as a number: leading blanks, tabs and line ends skipped, an optional
// sign, digits with at most one point; 0 when no digit is read.
double textNumber(const std::string& text);

// True when a text, without its outer blanks, begins with "FIN" (capitals only).
bool isEndMarker(const std::string& text);

}  // namespace rukal
