// Number formats of workbook cells: whether a format shows a number as a date or a
// time, which decides whether the cell's value is delivered as a date.
#pragma once

#include <string>
#include <string_view>

namespace rukal {

// True for the built-in format ids that show dates or times (14-22, 45-47, and the
// East Asian date ids 27-36 and 50-58).
bool isBuiltinDateFormat(int id);

// True when a custom format code holds a date or time token (d, m, y, h, s, or an
// elapsed [h], [m], [s]) outside quoted text, escapes, fills, paddings and bracketed
// colours, locales and conditions.
bool isDateFormatCode(std::string_view code);

// Whether a cell format whose number format has this id shows dates or times: by the
// workbook's own code for the id when it has one (a custom code takes the place of a
// built-in id it redefines), else by the built-in id. Both workbook formats decide
// through it.
bool showsDate(long formatId, const std::string* customCode);

}  // namespace rukal
