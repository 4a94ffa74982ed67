#include "shell/button_bar.h"

#include <QPointer>
#include <cstdio>

#include "data/table/table.h"
#include "kit/bar.h"
#include "kit/browse.h"
#include "kit/grid_choice.h"
#include "kit/report.h"
#include "kit/window.h"
#include "platform/desktop.h"
#include "platform/files.h"
#include "platform/spreadsheet/automation.h"
#include "runtime/alert.h"
#include "runtime/error.h"

namespace rukal {
namespace {

constexpr int kButtonWidth = 56;
constexpr int kButtonHeight = 64;

std::string withoutTrailingBlanks(std::string text) {
  size_t end = text.find_last_not_of(' ');
  text.erase(end == std::string::npos ? 0 : end + 1);
  return text;
}

// The first "<base>_<n>.xlsx" of the working folder that no file has (names compared
// without regard to case), so that no earlier export is overwritten.
std::string freeWorkbookPath(const std::string& base) {
  const std::string folder = currentFolder();
  for (int n = 1;; ++n) {
    std::string path = joinPath(folder, base + "_" + std::to_string(n) + ".xlsx");
    if (!fileExists(path)) return path;
  }
}

}  // namespace

namespace {

// Set once an export has found no spreadsheet software: later exports do nothing.
bool spreadsheetMissing = false;

}  // namespace

std::string ToExcel(kit::Browse* grid) {
  if (kit::visibleColumns(grid).empty() || grid->tableModel()->rowCount() == 0) return std::string();
  if (spreadsheetMissing) return std::string();
  kit::GridTexts texts = kit::gridTexts(grid);
  const int row = grid->highlightedRow();
  Table* table = grid->tableModel()->table();
  std::string base = table ? baseName(table->path()) : std::string("export");
  if (size_t dot = base.rfind('.'); dot != std::string::npos && dot > 0) base.erase(dot);

  auto app = createAutomationObject("Excel.Application");
  Workbook book = app->Workbooks().Add();
  Worksheet sheet = book.ActiveSheet();
  const int columns = static_cast<int>(texts.headings.size());
  // The headings in bold over a medium line; every exported column holds text.
  for (int c = 0; c < columns; ++c) sheet.Cells(1, c + 1).setValue(texts.headings[static_cast<size_t>(c)]);
  CellRange headings = sheet.Range(sheet.Cells(1, 1), sheet.Cells(1, columns));
  headings.Font().setBold(true);
  headings.Borders(xlEdgeBottom).setWeight(xlMedium);
  for (int c = 1; c <= columns; ++c) sheet.Columns(c).setNumberFormat("@");
  for (size_t r = 0; r < texts.rows.size(); ++r) {
    for (int c = 0; c < columns && static_cast<size_t>(c) < texts.rows[r].size(); ++c) {
      std::string text = withoutTrailingBlanks(texts.rows[r][static_cast<size_t>(c)]);
      // An all-blank cell stays empty, as pasted text leaves it.
      if (!text.empty()) sheet.Cells(static_cast<int>(r) + 2, c + 1).setValue(text);
    }
  }
  // Fitted columns, A1 selected, the heading row frozen in view.
  for (int c = 1; c <= columns; ++c) sheet.Columns(c).AutoFit();
  sheet.Range("A1").Select();
  SheetWindow view = app->ActiveWindow();
  view.setSplitColumn(0);
  view.setSplitRow(1);
  view.setFreezePanes(true);
  std::string path = freeWorkbookPath(base);
  book.SaveAs(path);
  app->Quit();

  grid->tableModel()->goToRow(row);
  grid->viewport()->update();
  grid->setFocus();
  // A desktop that cannot open a workbook has no spreadsheet software: told once, the
  // workbook nobody can see is taken away, and later exports do nothing.
  OpenResult opened = desktop().openDocument(path);
  if (opened == OpenResult::NoOpener || opened == OpenResult::NoApplication) {
    spreadsheetMissing = true;
    std::remove(path.c_str());
    MSGALERT("No spreadsheet software installed", "Alert");
    return std::string();
  }
  return path;
}

void forgetMissingSpreadsheet() { spreadsheetMissing = false; }

kit::Bar* BRWBTNBAR(kit::Browse* grid, kit::Window* window) {
  auto* bar = new kit::Bar(grid->parentWidget(), kButtonWidth, kButtonHeight);
  QPointer<kit::Browse> target(grid);
  QPointer<kit::Window> review(window);
  bar->addButton("REPORT", "Reporte", "Reporte", "Imprimir Reporte", [target] {
    CallFrame frame("BRWBTNBAR");
    if (target) kit::Report(target);
  });
  bar->addButton("EXCEL", "Excel", "Excel", "Exporta a Excel", [target] {
    CallFrame frame("BRWBTNBAR");
    if (target) ToExcel(target);
  });
  bar->addButton("end2", "Salir", "", "Salir", [review] {
    if (review) review->End();
  });
  bar->show();
  return bar;
}

}  // namespace rukal
