// The data grid's model (TXBrowse's data source): the rows are the visible records of
// the table open under an alias, in its controlling order, read as the view asks for
// them through a read-only cursor of the model's own: painting never moves, writes or
// raises anything on the table that the program works on. Only the record numbers of
// the rows are kept, never the data; only the highlight moves the table.
#pragma once

#include <QAbstractTableModel>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "data/table/schema.h"
#include "runtime/value.h"

namespace rukal {
class Table;
}

namespace rukal::kit {

// One column of the grid: its heading, the field it shows and how a value becomes
// its text (code page 437).
struct BrowseColumn {
  std::string heading;
  int field = 0;  // index into the table's fields
  std::function<std::string(const Field&, const Value&)> text;  // none: fieldText
  Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
};

// A field's value as the grid shows it by default: texts as stored, numbers with
// their decimals right-aligned to the field's width, dates in the date format,
// logicals as ".T." or ".F.".
std::string fieldText(const Field& field, const Value& value);

// One column for each field of the table, in field order, headed by the field's name
// (system fields are left out).
std::vector<BrowseColumn> fieldColumns(const Schema& schema);

class TableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  // Rows over the table open under `alias`; no columns given: one for each field.
  explicit TableModel(std::string alias, std::vector<BrowseColumn> columns = {}, QObject* parent = nullptr);
  ~TableModel() override;

  // The table under the alias, or null when none is open.
  Table* table() const;
  // The columns, in order.
  const std::vector<BrowseColumn>& columns() const { return columns_; }

  // Reads the rows again (the record numbers of the visible records).
  void reload();
  // The record number of a row; none outside the rows.
  std::optional<uint32_t> recnoOf(int row) const;
  // The row of a record; -1 when it is not among the rows.
  int rowOfRecno(uint32_t recno) const;
  // The row of the table's current record; -1 when it is not among the rows.
  int rowOfCurrent() const;
  // Makes the row's record the table's current record (the highlight moves it).
  void goToRow(int row);
  // The text of a cell (code page 437), as the view shows it; blanks for a record
  // that cannot be read.
  std::string cellText(int row, int column) const;
  // Forgets the row read last, so that the next read sees the table as it is now (the
  // grid does it before each paint).
  void forgetReadRow() const { cachedRow_ = -1; }

  // The model's answers to the view: rows, columns, cell texts and alignments, headings.
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  // Reads the texts of a row into the one-row cache.
  bool loadRow(int row) const;

  std::string alias_;
  std::vector<BrowseColumn> columns_;
  std::vector<uint32_t> recnos_;
  std::vector<int> rowOf_;  // the row of each record number, -1 for none
  mutable int cachedRow_ = -1;
  mutable std::vector<std::string> cachedTexts_;
};

}  // namespace rukal::kit
