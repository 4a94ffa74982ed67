// Error values of workbook cells as the automation interface delivers them: the
// negative number of the error's code ("#DIV/0!" is -2146826281).
#pragma once

#include <string_view>

namespace rukal {

// The delivered number of an error text; an error text the application does not
// know is delivered as "#N/A".
double cellErrorNumber(std::string_view text);

// The delivered number of an error as an .xls file codes it (0x07 for #DIV/0!, the
// application's code less 2000); an unknown code is delivered as "#N/A".
double cellErrorNumber(int code);

}  // namespace rukal
