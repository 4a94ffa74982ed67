#include "platform/spreadsheet/workbook_lookup.h"

#include "platform/desktop.h"
#include "platform/files.h"

namespace rukal {

std::string findWorkbook(const std::string& path) {
  if (hasExtension(path) && fileExists(path)) return resolveFile(path);
  for (const char* extension : {".xlsx", ".xls"}) {
    std::string candidate = path + extension;
    if (fileExists(candidate)) return resolveFile(candidate);
  }
  return "";
}

void startSpreadsheetProgram(const std::string& bareName) {
  std::string path = joinPath(currentFolder(), bareName);
  std::string found = findWorkbook(path);
  desktop().open(found.empty() ? path : found);
}

}  // namespace rukal
