// Workbooks read from files: the package or file behind them, their sheets, and the
// sheet that was active when the workbook was saved.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/spreadsheet/sheet_model.h"

namespace rukal {

class WorkbookFile {
 public:
  virtual ~WorkbookFile() = default;
  // The number of sheets.
  virtual size_t sheetCount() const = 0;
  // Sheet i (0-based); a WorkbookFault when it cannot be read.
  virtual SheetModel& sheet(size_t index) = 0;
  // The index of the active sheet.
  virtual size_t activeIndex() const = 0;
};

// Opens the workbook at an existing path by its content (.xlsx package or .xls
// compound file); a WorkbookFault when it is neither or cannot be read. The active
// sheet is read once through, so that its faults show at the open.
std::unique_ptr<WorkbookFile> openWorkbookFile(const std::string& path);

// The .xlsx reader behind openWorkbookFile, for a path known to be a zip file.
std::unique_ptr<WorkbookFile> openXlsxFile(const std::string& path);

// The .xls reader behind openWorkbookFile, for a path known to be a compound file.
std::unique_ptr<WorkbookFile> openXlsFile(const std::string& path);

}  // namespace rukal
