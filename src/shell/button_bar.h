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
// (headings in row 1, each cell's text without its trailing blanks), saved in the
// working folder under a name no file has yet and opened on the desktop. Answers the
// workbook's path; nothing is made without rows or visible columns ("" then).
std::string ToExcel(kit::Browse* grid);

}  // namespace rukal
