// EXCEL_COMPRA: the purchase workbook template compraAPP, laid out through the
// spreadsheet automation the first time and handed to the spreadsheet program on every
// call. The sales template EXCEL_VENTA runs the same steps with its own layout.
#pragma once

#include <string>
#include <vector>

#include "runtime/value.h"

namespace rukal {

// The window that owns what a template run shows (GetActiveWindow in the original);
// the GUI installs its own, tests and tools have none.
class OwnerWindowPort {
 public:
  virtual ~OwnerWindowPort() = default;
  // The program's active window, or null when none of its windows is active.
  virtual const void* activeWindow() = 0;
};

// The port in force; the default one has no window.
OwnerWindowPort& ownerWindow();

// Installs a port; null restores the default. Answers the one it replaces.
OwnerWindowPort* setOwnerWindowPort(OwnerWindowPort* port);

// How a template column's width is set.
struct TemplateColumn {
  const char* heading;  // the text of row 1, trailing blanks included
  double width;         // a width to set, kAutoFit, or kLeftAlone
};

constexpr double kAutoFit = -1;
constexpr double kLeftAlone = -2;

// A workbook template: its base name, the bare name the spreadsheet program is
// started with, and its columns from A on.
struct WorkbookTemplate {
  const char* baseName;   // "compraAPP"
  const char* startName;  // "compraAPP", or "ventaapp"
  std::vector<TemplateColumn> columns;
};

// The purchase workbook's layout.
const WorkbookTemplate& purchaseTemplate();

// Runs a template in the working folder: when neither baseName.xlsx nor baseName.xls
// exists there, lays out a new workbook and saves it as baseName.xlsx; then starts the
// spreadsheet program with the bare start name. An existing workbook is never read or
// changed.
void runWorkbookTemplate(const WorkbookTemplate& layout);

// EXCEL_COMPRA(): the purchase template. An argument passed to it is ignored (the
// tile panel passes an empty text).
void EXCEL_COMPRA(const Value& ignored = Value{});

}  // namespace rukal
