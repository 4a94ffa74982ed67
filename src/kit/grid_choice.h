// What the grid's report and export take from a grid: its visible columns in the
// order the user has left them, and its rows (the selected ones when the user has
// selected more than one, else every row from the first).
#pragma once

#include <QTableView>
#include <string>
#include <vector>

namespace rukal::kit {

class Browse;

// The visible columns' model indexes, in the order they are shown.
std::vector<int> visibleColumns(const QTableView* grid);

// The rows to take: the selected rows in the order of the selection when more than one
// is selected, else every row.
std::vector<int> chosenRows(const QTableView* grid);

// The grid's rows and columns as texts (code page 437): headings, column widths in
// screen pixels, and the cells of the chosen rows.
struct GridTexts {
  std::vector<std::string> headings;
  std::vector<int> widths;
  std::vector<std::vector<std::string>> rows;
};

// The texts of the chosen rows and visible columns of a grid.
GridTexts gridTexts(const Browse* grid);

}  // namespace rukal::kit
