// The workbook template run that both registers share: a template is its base name,
// the bare name the spreadsheet program is started with and its columns; a run lays
// out a new workbook the first time and hands it to the spreadsheet program on every
// call.
#pragma once

#include <string>
#include <vector>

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

// Runs a template in the working folder: when neither baseName.xlsx nor baseName.xls
// exists there, lays out a new workbook and saves it as baseName.xlsx; then starts the
// spreadsheet program with the bare start name. An existing workbook is never read or
// changed.
void runWorkbookTemplate(const WorkbookTemplate& layout);

}  // namespace rukal
