// The data grid (TXBrowse) over a TableModel: the highlight is the table's current
// record, the rows take colours by their position, and the highlighted row has its
// own colours with and without the focus. Navigation keys move the highlight; the
// program's key handler gets the others; a typed character looks for an incremental
// search, which a table without an order cannot give (a beep).
#pragma once

#include <QTableView>
#include <cstdint>
#include <functional>

#include "kit/table_model.h"

namespace rukal::kit {

// A text colour and a background colour, as Windows RGB values.
struct ColourPair {
  uint32_t text = 0;
  uint32_t back = 16777215;
  friend bool operator==(ColourPair, ColourPair) = default;
};

class Browse : public QTableView {
  Q_OBJECT

 public:
  // A grid at the rectangle of the parent over the model (which it takes), in the font;
  // each column as wide as its heading and its widest text in that font (of every row
  // of a small table, of a sample spread over a big one).
  Browse(QWidget* parent, const QRect& rect, TableModel* model, const QFont& font);
  ~Browse() override;

  // The model over the table, which the grid owns.
  TableModel* tableModel() const { return model_; }

  // lRecordSelector: a record selector column at the left.
  void setRecordSelector(bool shown);
  // lHScroll, lVScroll: the scroll bars (the grid scrolls without them too).
  void setScrollBars(bool horizontal, bool vertical);
  // bClrStd: the colours of a row by its position among the rows, from 1.
  std::function<ColourPair(int position)> rowColours;
  // bClrSelFocus, bClrSel: the highlighted row with and without the focus.
  ColourPair selectedFocused{16777215, 0x800000};
  ColourPair selected{16777215, 0x808080};
  // SetColor: the text and pane colours of the control, seen below the last row.
  void setControlColours(uint32_t text, uint32_t pane);
  // bKeyDown: run for a key that the grid's navigation does not take (Qt key code).
  std::function<void(int key)> bKeyDown;

  // The colours a row is drawn in now.
  ColourPair coloursOfRow(int row) const;
  // Puts the highlight on the table's current record (the first row when it is not
  // among them), that row brought into view.
  void highlightCurrent();
  // The record highlighted: its row; -1 when there are no rows.
  int highlightedRow() const;

  // A typed character: a beep, the highlight stays (no order to search on).
  void keyboardSearch(const QString& search) override;

 protected:
  // Each paint reads the rows afresh (the model keeps the row read last).
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // The wheel moves the highlight, a row for each notch.
  void wheelEvent(QWheelEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

 private:
  void fitColumns();
  void moveToRow(int row);

  TableModel* model_;
  int wheelRest_ = 0;  // a turn of less than a notch, kept for the next
};

}  // namespace rukal::kit
