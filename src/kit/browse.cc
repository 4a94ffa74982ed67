#include "kit/browse.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QWheelEvent>
#include <algorithm>

#include "data/table/table.h"
#include "kit/application.h"
#include "kit/colour.h"

namespace rukal::kit {
namespace {

// Paints every cell in the colours of its row, the whole highlighted row alike.
class RowDelegate : public QStyledItemDelegate {
 public:
  explicit RowDelegate(Browse* browse) : QStyledItemDelegate(browse), browse_(browse) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    ColourPair colours = browse_->coloursOfRow(index.row());
    painter->save();
    painter->fillRect(option.rect, fromColorRef(colours.back));
    painter->setPen(fromColorRef(colours.text));
    painter->setFont(option.font);
    painter->setClipRect(option.rect);
    QRect text = option.rect.adjusted(4, 0, -4, 0);
    auto align = index.data(Qt::TextAlignmentRole).value<Qt::Alignment>();
    painter->drawText(text, static_cast<int>(align | Qt::TextSingleLine), index.data(Qt::DisplayRole).toString());
    painter->restore();
  }

 private:
  Browse* browse_;
};

}  // namespace

Browse::Browse(QWidget* parent, const QRect& rect, TableModel* model, const QFont& font)
    : QTableView(parent), model_(model) {
  model_->setParent(this);
  setFont(font);
  setModel(model_);
  setItemDelegate(new RowDelegate(this));
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setTabKeyNavigation(false);
  setWordWrap(false);
  setFrameShape(QFrame::NoFrame);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  horizontalHeader()->setHighlightSections(false);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  QFontMetrics metrics(font);
  verticalHeader()->setDefaultSectionSize(metrics.height() + 4);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  setGeometry(rect);
  fitColumns();
}

Browse::~Browse() = default;

void Browse::fitColumns() {
  Table* table = model_->table();
  QFontMetrics metrics(font());
  const int average = std::max(1, metrics.averageCharWidth());
  for (int c = 0; c < model_->columnCount(); ++c) {
    const BrowseColumn& column = model_->columns()[static_cast<size_t>(c)];
    int chars = 0;
    if (table && column.field >= 0 && static_cast<size_t>(column.field) < table->schema().fields.size()) {
      const Field& field = table->schema().fields[static_cast<size_t>(column.field)];
      chars = field.type == 'D' ? 10 : field.type == 'L' ? 3 : field.width;
    }
    int heading = metrics.horizontalAdvance(model_->headerData(c, Qt::Horizontal).toString());
    setColumnWidth(c, std::max(chars * average, heading) + 8);
  }
}

void Browse::setRecordSelector(bool shown) { verticalHeader()->setVisible(shown); }

void Browse::setScrollBars(bool horizontal, bool vertical) {
  setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

void Browse::setControlColours(uint32_t text, uint32_t pane) {
  QPalette colours = palette();
  colours.setColor(QPalette::Base, fromColorRef(pane));
  colours.setColor(QPalette::Text, fromColorRef(text));
  setPalette(colours);
  viewport()->setAutoFillBackground(true);
}

ColourPair Browse::coloursOfRow(int row) const {
  if (row == highlightedRow()) return hasFocus() ? selectedFocused : selected;
  return rowColours ? rowColours(row + 1) : ColourPair{0, 16777215};
}

int Browse::highlightedRow() const { return currentIndex().isValid() ? currentIndex().row() : -1; }

void Browse::highlightCurrent() {
  if (model_->rowCount() == 0) return;
  int row = std::max(0, model_->rowOfCurrent());
  int column = std::max(0, currentIndex().column());
  QModelIndex at = model_->index(row, column);
  setCurrentIndex(at);
  scrollTo(at, row == 0 ? QAbstractItemView::PositionAtTop : QAbstractItemView::EnsureVisible);
}

void Browse::moveToRow(int row) {
  if (model_->rowCount() == 0) return;
  row = std::clamp(row, 0, model_->rowCount() - 1);
  QModelIndex at = model_->index(row, std::max(0, currentIndex().column()));
  setCurrentIndex(at);
  scrollTo(at);
}

void Browse::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableView::currentChanged(current, previous);
  // The table follows the highlight, so that what is read from it is the highlighted record.
  if (current.isValid() && current.row() != previous.row()) model_->goToRow(current.row());
  viewport()->update();
}

void Browse::keyboardSearch(const QString&) {
  // An incremental search needs an order to seek on; the highlight stays.
  QApplication::beep();
}

void Browse::keyPressEvent(QKeyEvent* event) {
  const bool control = event->modifiers() & Qt::ControlModifier;
  switch (event->key()) {
    case Qt::Key_Home:
      moveToRow(0);
      return;
    case Qt::Key_End:
      moveToRow(model_->rowCount() - 1);
      return;
    case Qt::Key_PageUp:
      if (control) {
        moveToRow(0);
        return;
      }
      break;
    case Qt::Key_PageDown:
      if (control) {
        moveToRow(model_->rowCount() - 1);
        return;
      }
      break;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
      break;
    case Qt::Key_Escape:
      event->ignore();  // the window the grid is on decides
      return;
    default:
      if (bKeyDown) {
        // A handler's end of the program must not unwind through Qt's dispatch.
        int key = event->key();
        std::function<void(int)> handler = bKeyDown;
        runAction([&] { handler(key); });
        if (!event->text().isEmpty() && event->text().at(0).isPrint()) keyboardSearch(event->text());
        event->accept();
        return;
      }
      if (!event->text().isEmpty() && event->text().at(0).isPrint()) {
        keyboardSearch(event->text());
        event->accept();
        return;
      }
      event->ignore();
      return;
  }
  QTableView::keyPressEvent(event);
}

void Browse::wheelEvent(QWheelEvent* event) {
  wheelRest_ += event->angleDelta().y();
  int notches = wheelRest_ / 120;
  wheelRest_ -= notches * 120;
  if (notches != 0 && model_->rowCount() > 0) moveToRow(std::max(0, highlightedRow()) - notches);
  event->accept();
}

void Browse::focusInEvent(QFocusEvent* event) {
  QTableView::focusInEvent(event);
  viewport()->update();
}

void Browse::focusOutEvent(QFocusEvent* event) {
  QTableView::focusOutEvent(event);
  viewport()->update();
}

}  // namespace rukal::kit
