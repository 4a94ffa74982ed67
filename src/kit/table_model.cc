#include "kit/table_model.h"

#include "data/table/read_cursor.h"
#include "data/table/table.h"
#include "data/table/work_areas.h"
#include "kit/qt_text.h"
#include "runtime/dates.h"
#include "runtime/settings.h"

namespace rukal::kit {

std::string fieldText(const Field& field, const Value& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  if (const auto* number = std::get_if<double>(&value)) {
    std::string digits = formatFixed(*number, field.decimals);
    if (static_cast<int>(digits.size()) < field.width) digits.insert(0, field.width - digits.size(), ' ');
    return digits;
  }
  if (const auto* date = std::get_if<Date>(&value)) return DTOC(*date);
  if (const auto* dateTime = std::get_if<DateTime>(&value)) return DTOC(dateTime->date);
  if (const auto* logical = std::get_if<bool>(&value)) return *logical ? ".T." : ".F.";
  return std::string();
}

std::vector<BrowseColumn> fieldColumns(const Schema& schema) {
  std::vector<BrowseColumn> columns;
  for (size_t i = 0; i < schema.fields.size(); ++i) {
    const Field& field = schema.fields[i];
    if (field.flags & kFieldSystem) continue;
    bool number = field.type == 'N' || field.type == 'F' || field.type == 'I' || field.type == 'Y' ||
                  field.type == 'B';
    columns.push_back({field.name, static_cast<int>(i), nullptr,
                       (number ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter});
  }
  return columns;
}

TableModel::TableModel(std::string alias, std::vector<BrowseColumn> columns, QObject* parent)
    : QAbstractTableModel(parent), alias_(std::move(alias)), columns_(std::move(columns)) {
  if (columns_.empty()) {
    if (Table* t = table()) columns_ = fieldColumns(t->schema());
  }
  reload();
}

TableModel::~TableModel() = default;

Table* TableModel::table() const { return tableOf(alias_); }

void TableModel::reload() {
  beginResetModel();
  recnos_.clear();
  rowOf_.clear();
  cachedRow_ = -1;
  if (Table* t = table()) {
    ReadCursor cursor(*t);
    if (Order* order = t->controlling()) {
      // The order's entries, read without moving the table.
      const bool hide = settings().deleted;
      OrderEntry at;
      for (bool ok = order->first(at); ok; ok = order->next(at)) {
        if (!hide || !cursor.read(at.recno) || !cursor.deleted()) recnos_.push_back(at.recno);
      }
    } else {
      recnos_ = cursor.visibleRecords();
    }
    rowOf_.assign(static_cast<size_t>(cursor.count()) + 1, -1);
    for (size_t i = 0; i < recnos_.size(); ++i) {
      if (recnos_[i] < rowOf_.size()) rowOf_[recnos_[i]] = static_cast<int>(i);
    }
  }
  endResetModel();
}

std::optional<uint32_t> TableModel::recnoOf(int row) const {
  if (row < 0 || static_cast<size_t>(row) >= recnos_.size()) return std::nullopt;
  return recnos_[static_cast<size_t>(row)];
}

int TableModel::rowOfRecno(uint32_t recno) const { return recno < rowOf_.size() ? rowOf_[recno] : -1; }

int TableModel::rowOfCurrent() const {
  Table* t = table();
  if (!t || t->eof()) return -1;
  return rowOfRecno(t->recno());
}

void TableModel::goToRow(int row) {
  Table* t = table();
  auto recno = recnoOf(row);
  if (t && recno) t->goTo(*recno);
}

bool TableModel::loadRow(int row) const {
  if (row == cachedRow_) return true;
  Table* t = table();
  auto recno = recnoOf(row);
  if (!t || !recno) return false;
  ReadCursor cursor(*t);
  if (!cursor.read(*recno)) return false;
  const Schema& schema = t->schema();
  std::vector<std::string> texts;
  texts.reserve(columns_.size());
  for (const BrowseColumn& column : columns_) {
    if (column.field < 0 || static_cast<size_t>(column.field) >= schema.fields.size()) {
      texts.emplace_back();
      continue;
    }
    const Field& field = schema.fields[static_cast<size_t>(column.field)];
    Value value = cursor.get(field);
    texts.push_back(column.text ? column.text(field, value) : fieldText(field, value));
  }
  cachedTexts_ = std::move(texts);
  cachedRow_ = row;
  return true;
}

std::string TableModel::cellText(int row, int column) const {
  if (column < 0 || static_cast<size_t>(column) >= columns_.size() || !loadRow(row)) return std::string();
  return cachedTexts_[static_cast<size_t>(column)];
}

int TableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(recnos_.size());
}

int TableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant TableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return QVariant();
  if (role == Qt::DisplayRole) return toQt(cellText(index.row(), index.column()));
  if (role == Qt::TextAlignmentRole)
    return QVariant::fromValue(columns_[static_cast<size_t>(index.column())].alignment);
  return QVariant();
}

QVariant TableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return QVariant();
  if (orientation == Qt::Vertical) return section + 1;
  if (section < 0 || static_cast<size_t>(section) >= columns_.size()) return QVariant();
  return toQt(columns_[static_cast<size_t>(section)].heading);
}

Qt::ItemFlags TableModel::flags(const QModelIndex& index) const {
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

}  // namespace rukal::kit
