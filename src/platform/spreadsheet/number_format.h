// Number formats of workbook cells: whether a format shows a number as a date or a
// time, which decides whether the cell's value is delivered as a date.
#pragma once

#include <string_view>

namespace rukal {

// True for the built-in format ids that show dates or times (14-22, 45-47, and the
// East Asian date ids 27-36 and 50-58).
bool isBuiltinDateFormat(int id);

// True when a custom format code holds a date or time token (d, m, y, h, s, or an
// elapsed [h], [m], [s]) outside quoted text, escapes, fills, paddings and bracketed
// colours, locales and conditions.
bool isDateFormatCode(std::string_view code);

}  // namespace rukal
