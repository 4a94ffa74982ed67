#include "platform/spreadsheet/workbook_file.h"

#include <cstring>
#include <fstream>

#include "platform/spreadsheet/automation_error.h"

namespace rukal {

std::unique_ptr<WorkbookFile> openWorkbookFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) workbookFault("the file cannot be opened");
  char magic[8] = {};
  in.read(magic, sizeof magic);
  if (in.gcount() >= 4 && std::memcmp(magic, "PK\x03\x04", 4) == 0) return openXlsxFile(path);
  if (in.gcount() == 8 && std::memcmp(magic, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) == 0) return openXlsFile(path);
  workbookFault("the file is not a workbook");
}

}  // namespace rukal
