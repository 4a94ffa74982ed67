// Finding a workbook named without its extension ("compraAPP", "ventaapp"), as the
// application completes such a name: the .xlsx file first, then the .xls file, each
// found without regard to the case of its name.
#pragma once

#include <string>

namespace rukal {

// The path of the existing workbook for a path: the path itself when it names an
// extension and exists; else path + ".xlsx", else path + ".xls"; "" when none exists.
std::string findWorkbook(const std::string& path);

// Hands the workbook of a bare name in the working folder to the desktop's spreadsheet
// program (excel.exe with the name, in the original); when no such workbook exists the
// path with the bare name is handed over as it stands. The result is not examined.
void startSpreadsheetProgram(const std::string& bareName);

}  // namespace rukal
