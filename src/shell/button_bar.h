// BRWBTNBAR: the button bar of a review window, with its report, export and close
// buttons, and the export of a review grid into a new workbook.
#pragma once

#include <string>

namespace rukal {

namespace kit {
class Bar;
class Browse;
class Window;
}  // namespace kit

// BRWBTNBAR(grid, window): the bar on the grid's parent window: "Reporte" prints the
// grid's report with preview, "Excel" exports it, "Salir" closes the window.
kit::Bar* BRWBTNBAR(kit::Browse* grid, kit::Window* window);

// ToExcel(): the grid's visible columns and chosen rows written into a new workbook
// (headings in row 1, bold over a medium line, each cell's text without its trailing
// blanks in columns formatted as text, the columns fitted, A1 selected and the heading
// row frozen), saved in the working folder under a name no file has yet and opened on
// the desktop. Answers the workbook's path; nothing is made without rows or visible
// columns ("" then). A desktop without an opener or without an application for the
// workbook: the workbook is removed, "No spreadsheet software installed" is told, and
// every later export of the run does nothing.
std::string ToExcel(kit::Browse* grid);

// Forgets that an export found no spreadsheet software (for tests).
void forgetMissingSpreadsheet();

}  // namespace rukal
