// The text a cell shows in the application's General format, for fitting widths.
#pragma once

#include <string>

#include "runtime/value.h"

namespace rukal {

// The shown text of a value (code page 437): texts as they are, numbers in their
// shortest form, dates as dd/mm/yyyy, logicals as TRUE or FALSE.
std::string displayText(const Value& value);

}  // namespace rukal
