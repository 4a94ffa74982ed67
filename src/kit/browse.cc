#include "kit/browse.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QWheelEvent>
#include <algorithm>

#include "kit/application.h"
#include "kit/colour.h"
#include "kit/qt_text.h"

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
  // The cell painter keeps 4 pixels free on each side of the text.
  constexpr int kCellRoom = 10;
  // Rows measured of a big table, spread evenly over it from the first to the last.
  constexpr int kSampleRows = 500;
  QFontMetrics metrics(font());
  const int rows = model_->rowCount();
  const int columns = model_->columnCount();
  std::vector<int> sample;
  if (rows <= kSampleRows) {
    for (int r = 0; r < rows; ++r) sample.push_back(r);
  } else {
    for (int i = 0; i < kSampleRows; ++i)
      sample.push_back(static_cast<int>(static_cast<long long>(i) * (rows - 1) / (kSampleRows - 1)));
  }
  std::vector<int> widest(static_cast<size_t>(columns), 0);
  for (int r : sample) {
    for (int c = 0; c < columns; ++c) {
      std::string text = model_->cellText(r, c);
      // Trailing blanks take no room that shows.
      text.erase(std::min(text.size(), text.find_last_not_of(' ') + 1));
      int& most = widest[static_cast<size_t>(c)];
      if (!text.empty()) most = std::max(most, metrics.horizontalAdvance(toQt(text)));
    }
  }
  for (int c = 0; c < columns; ++c) {
    const int heading = std::max(metrics.horizontalAdvance(model_->headerData(c, Qt::Horizontal).toString()) + kCellRoom,
                                 horizontalHeader()->sectionSizeHint(c));
    setColumnWidth(c, std::max(widest[static_cast<size_t>(c)] + kCellRoom, heading));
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
  // The table follows the highlight, so that what the program reads from it is the
  // highlighted record. The move writes a changed record first, which may raise.
  if (current.isValid() && current.row() != previous.row()) {
    const int row = current.row();
    runAction([this, row] { model_->goToRow(row); });
  }
  viewport()->update();
}

void Browse::paintEvent(QPaintEvent* event) {
  model_->forgetReadRow();
  QTableView::paintEvent(event);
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
