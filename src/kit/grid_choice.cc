#include "kit/grid_choice.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <algorithm>

#include "kit/browse.h"
#include "kit/qt_text.h"

namespace rukal::kit {

std::vector<int> visibleColumns(const QTableView* grid) {
  std::vector<int> columns;
  const QHeaderView* header = grid->horizontalHeader();
  const int count = grid->model() ? grid->model()->columnCount() : 0;
  for (int visual = 0; visual < count; ++visual) {
    int logical = header->logicalIndex(visual);
    if (logical >= 0 && !header->isSectionHidden(logical)) columns.push_back(logical);
  }
  return columns;
}

std::vector<int> chosenRows(const QTableView* grid) {
  std::vector<int> rows;
  if (!grid->model()) return rows;
  if (const QItemSelectionModel* selection = grid->selectionModel()) {
    // A row counts once, in the order the user selected it.
    std::vector<bool> taken(static_cast<size_t>(std::max(0, grid->model()->rowCount())), false);
    for (const QItemSelectionRange& range : selection->selection()) {
      for (int row = std::max(0, range.top()); row <= range.bottom() && static_cast<size_t>(row) < taken.size();
           ++row) {
        if (taken[static_cast<size_t>(row)]) continue;
        taken[static_cast<size_t>(row)] = true;
        rows.push_back(row);
      }
    }
  }
  if (rows.size() > 1) return rows;
  rows.clear();
  for (int row = 0; row < grid->model()->rowCount(); ++row) rows.push_back(row);
  return rows;
}

GridTexts gridTexts(const Browse* grid) {
  GridTexts texts;
  const TableModel* model = grid->tableModel();
  std::vector<int> columns = visibleColumns(grid);
  for (int c : columns) {
    texts.headings.push_back(model->columns()[static_cast<size_t>(c)].heading);
    texts.widths.push_back(grid->columnWidth(c));
  }
  for (int row : chosenRows(grid)) {
    std::vector<std::string> cells;
    cells.reserve(columns.size());
    for (int c : columns) cells.push_back(model->cellText(row, c));
    texts.rows.push_back(std::move(cells));
  }
  return texts;
}

}  // namespace rukal::kit
