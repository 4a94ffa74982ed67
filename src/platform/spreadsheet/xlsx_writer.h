// Saving a new workbook as an .xlsx file with libxlsxwriter: its cells as values
// (texts turned back into UTF-8), dates with a day/month/year format, the column
// widths and number formats, each cell's bold font, bottom border and number format,
// the frozen panes and the selection.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/spreadsheet/sheet_model.h"

namespace rukal {

// Writes the sheets to path: first to a new file beside it, then renamed into place,
// so that a failed save leaves any earlier file whole. A WorkbookFault on failure.
void saveXlsx(const std::vector<std::unique_ptr<MemorySheet>>& sheets, const std::string& path);

}  // namespace rukal
