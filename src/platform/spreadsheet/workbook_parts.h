// The index parts of an .xlsx package: the relationships that lead from the package
// to the workbook and from it to its sheets, styles and shared strings; the workbook
// part's sheet list, active tab and date system; the styles' date formats; and the
// shared-string table.
#pragma once

#include <string>
#include <vector>

#include "platform/spreadsheet/zip_package.h"

namespace rukal {

struct SheetEntry {
  std::string name;   // code page 437
  std::string part;   // the sheet's part name, "" when its relationship is missing
  bool worksheet = false;  // false for a chart sheet or another kind
};

struct WorkbookInfo {
  std::string part;             // "xl/workbook.xml"
  std::vector<SheetEntry> sheets;
  size_t activeTab = 0;         // index into sheets
  bool date1904 = false;
  std::string stylesPart;       // "" when the package has none
  std::string sharedStringsPart;
};

// Reads the package relationships and the workbook part; a WorkbookFault when the
// package holds no workbook or the workbook names no sheet.
WorkbookInfo readWorkbookInfo(const ZipPackage& package);

// For each cell format of the styles part (the s attribute of a cell), whether its
// number format shows a date or a time. Empty when the part is "".
std::vector<bool> readDateStyles(const ZipPackage& package, const std::string& part);

// The shared strings, in code page 437 (rich-text runs joined, phonetic runs left
// out). Empty when the part is "".
std::vector<std::string> readSharedStrings(const ZipPackage& package, const std::string& part);

}  // namespace rukal
