#include "registers/workbook_template.h"

#include "platform/files.h"
#include "platform/spreadsheet/automation.h"
#include "platform/spreadsheet/cell_address.h"
#include "platform/spreadsheet/workbook_lookup.h"

namespace rukal {
namespace {

class NoWindow : public OwnerWindowPort {
 public:
  const void* activeWindow() override { return nullptr; }
};

NoWindow noWindow;
OwnerWindowPort* currentOwner = &noWindow;

}  // namespace

OwnerWindowPort& ownerWindow() { return *currentOwner; }

OwnerWindowPort* setOwnerWindowPort(OwnerWindowPort* port) {
  OwnerWindowPort* old = currentOwner == &noWindow ? nullptr : currentOwner;
  currentOwner = port ? port : &noWindow;
  return old;
}

void runWorkbookTemplate(const WorkbookTemplate& layout) {
  // The owner is taken before any automation, so that it is the program's own window.
  const void* owner = ownerWindow().activeWindow();
  (void)owner;  // the desktop's open shows nothing of its own to parent
  std::string folder = currentFolder();
  std::string base = joinPath(folder, layout.baseName);
  if (!fileExists(base + ".xlsx") && !fileExists(base + ".xls")) {
    auto app = createAutomationObject("excel.application");
    Workbook book = app->Workbooks().Add();
    Worksheet sheet = book.Worksheets(1);
    for (size_t i = 0; i < layout.columns.size(); ++i)
      sheet.Range(columnLetters(static_cast<int>(i) + 1) + "1").setValue(std::string(layout.columns[i].heading));
    for (size_t i = 0; i < layout.columns.size(); ++i) {
      double width = layout.columns[i].width;
      if (width == kLeftAlone) continue;
      SheetColumn column = sheet.Columns(static_cast<int>(i) + 1);
      if (width == kAutoFit) column.AutoFit();
      else column.setColumnWidth(width);
    }
    // No extension: the application stores its default format, .xlsx.
    book.SaveAs(base);
    app->setVisible(true);
    app->Quit();
  }
  startSpreadsheetProgram(layout.startName);
}

}  // namespace rukal
