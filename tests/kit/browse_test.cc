// The data grid over an open table: its rows are the visible records read as the view
// asks, the table's current record follows the highlight and nothing else, and the
// grid's keys.
#include "kit/browse.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include "data/table/table.h"
#include "data/table/work_areas.h"
#include "kit/gui_support.h"
#include "runtime/dates.h"
#include "support/recorders.h"
#include "support/workdir.h"

namespace rukal {
namespace {

class BrowseTest : public ::testing::Test {
 protected:
  BrowseTest() {
    test::guiApplication();
    test::startupSettings();
    EXPECT_TRUE(DBCREATE("grid", {{std::string("NAME"), std::string("C"), 8.0, 0.0},
                                  {std::string("AMOUNT"), std::string("N"), 10.0, 2.0},
                                  {std::string("DAY"), std::string("D"), 8.0, 0.0},
                                  {std::string("OK"), std::string("L"), 1.0, 0.0}}));
    EXPECT_TRUE(DBUSEAREA(true, "", "grid", "grid"));
    const char* names[] = {"ALFA", "BRAVO", "CHARLIE", "DELTA", "ECHO\xA5"};  // code page 437 bytes
    for (int i = 0; i < 5; ++i) {
      EXPECT_TRUE(DBAPPEND());
      fieldPut("NAME", std::string(names[i]));
      fieldPut("AMOUNT", 1234.5 * (i - 1));
      fieldPut("DAY", Date{julianDay(2024, 3, i + 1)});
      fieldPut("OK", i % 2 == 0);
    }
    closeAlias("grid");
    // Record 2 deleted, as another program leaves it.
    std::string bytes = test::readFile(dir_.file("grid.dbf"));
    size_t header = static_cast<uint8_t>(bytes[8]) | static_cast<uint8_t>(bytes[9]) << 8;
    size_t length = static_cast<uint8_t>(bytes[10]) | static_cast<uint8_t>(bytes[11]) << 8;
    bytes[header + length] = '*';
    test::writeFile(dir_.file("grid.dbf"), bytes);
    EXPECT_TRUE(DBUSEAREA(true, "", "grid", "grid"));
    DBGOTOP();
  }
  ~BrowseTest() override { closeAllTables(); }

  void key(QWidget* target, int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier, QString text = {}) {
    QKeyEvent press(QEvent::KeyPress, code, modifiers, text);
    QCoreApplication::sendEvent(target, &press);
  }

  test::WorkDir dir_;
};

TEST_F(BrowseTest, RowsAreTheVisibleRecordsAndReadingThemLeavesTheCurrentRecord) {
  kit::TableModel model("grid");
  ASSERT_EQ(model.columnCount(), 4);
  EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "AMOUNT");
  ASSERT_EQ(model.rowCount(), 4);
  EXPECT_EQ(model.recnoOf(1), 3u);  // record 2 is hidden
  EXPECT_FALSE(model.recnoOf(4).has_value());

  Table* table = tableOf("grid");
  table->goTo(4);
  struct Cell {
    int row, column;
    const char* text;
  };
  for (Cell c : {Cell{0, 0, "ALFA    "}, Cell{0, 1, "  -1234.50"}, Cell{1, 1, "   1234.50"}, Cell{3, 2, "05/03/2024"},
                 Cell{0, 3, ".T."}, Cell{2, 3, ".F."}, Cell{3, 0, "ECHO\xA5   "}, Cell{9, 0, ""}}) {
    EXPECT_EQ(model.cellText(c.row, c.column), c.text) << c.row << "," << c.column;
    EXPECT_EQ(table->recno(), 4u);  // the current record did not move
  }
  EXPECT_EQ(model.data(model.index(0, 1), Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignRight,
            Qt::AlignRight);
  EXPECT_EQ(model.data(model.index(3, 0)).toString(), QString::fromUtf8("ECHOÑ   "));  // at the Qt edge
  EXPECT_EQ(model.rowOfCurrent(), 2);
  model.goToRow(3);
  EXPECT_EQ(table->recno(), 5u);

  closeAlias("grid");  // a grid whose table is gone shows nothing and reads nothing
  model.reload();
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_EQ(model.cellText(0, 0), "");
}

TEST_F(BrowseTest, TheHighlightMovesTheTableAndKeysGoWhereTheyBelong) {
  QWidget window;
  window.resize(600, 400);
  auto* browse = new kit::Browse(&window, QRect(0, 0, 500, 200), new kit::TableModel("grid"), window.font());
  std::vector<int> handled;
  browse->bKeyDown = [&](int code) { handled.push_back(code); };
  window.show();
  Table* table = tableOf("grid");
  table->goTo(3);
  browse->highlightCurrent();
  EXPECT_EQ(browse->highlightedRow(), 1);
  key(browse, Qt::Key_Down);
  EXPECT_EQ(table->recno(), 4u);
  key(browse, Qt::Key_End);
  EXPECT_EQ(table->recno(), 5u);
  key(browse, Qt::Key_Home);
  EXPECT_EQ(table->recno(), 1u);
  key(browse, Qt::Key_PageDown, Qt::ControlModifier);
  EXPECT_EQ(browse->highlightedRow(), 3);
  // A typed letter finds no order to search on: the highlight stays ("CHARLIE" is
  // two rows up, where a plain search would go).
  key(browse, Qt::Key_C, Qt::NoModifier, "c");
  EXPECT_EQ(browse->highlightedRow(), 3);
  EXPECT_EQ(table->recno(), 5u);
  // Painting reads every row and leaves the table where the highlight is.
  (void)browse->grab();
  EXPECT_EQ(table->recno(), 5u);
  // Enter reaches the program's handler; Esc is left to the window.
  key(browse, Qt::Key_Return);
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(browse, &escape);
  EXPECT_FALSE(escape.isAccepted());
  EXPECT_EQ(handled, (std::vector<int>{Qt::Key_C, Qt::Key_Return}));
  // The wheel moves the highlight a row for each notch, away from the user upwards.
  QWheelEvent wheel(QPointF(50, 50), QPointF(50, 50), QPoint(), QPoint(0, 240), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(browse->viewport(), &wheel);
  EXPECT_EQ(browse->highlightedRow(), 1);
  EXPECT_EQ(table->recno(), 3u);
  // Right brings a column beyond the right edge into view.
  browse->resize(120, 200);
  EXPECT_EQ(browse->horizontalScrollBar()->value(), 0);
  for (int i = 0; i < 3; ++i) key(browse, Qt::Key_Right);
  EXPECT_GT(browse->horizontalScrollBar()->value(), 0);
  EXPECT_EQ(browse->highlightedRow(), 1);
  // Row colours by position, from 1.
  browse->rowColours = [](int position) { return kit::ColourPair{0, static_cast<uint32_t>(position)}; };
  EXPECT_EQ(browse->coloursOfRow(0).back, 1u);
  EXPECT_EQ(browse->coloursOfRow(2).back, 3u);
}

TEST_F(BrowseTest, PaintingShowsWhatTheTableHoldsUnwrittenAndWritesNothing) {
  QWidget window;
  window.resize(600, 400);
  auto* browse = new kit::Browse(&window, QRect(0, 0, 500, 300), new kit::TableModel("grid"), window.font());
  kit::TableModel* model = browse->tableModel();
  window.show();
  Table* table = tableOf("grid");
  const std::string file = dir_.file("grid.dbf");
  // A changed record that is not written yet: the grid shows the change, the file
  // keeps its bytes, the table stays on the record with its change pending.
  table->goTo(3);
  fieldPut("NAME", std::string("CHANGED"));
  std::string before = test::readFile(file);
  (void)browse->grab();
  EXPECT_EQ(test::readFile(file), before);
  EXPECT_EQ(model->cellText(1, 0), "CHANGED ");
  EXPECT_EQ(table->recno(), 3u);
  EXPECT_EQ(model->rowOfCurrent(), 1);
  // An appended record that has reached neither the file nor the header's count.
  ASSERT_TRUE(DBAPPEND());  // writes the change first
  fieldPut("NAME", std::string("FOXTROT"));
  before = test::readFile(file);
  model->reload();
  ASSERT_EQ(model->rowCount(), 5);
  (void)browse->grab();
  EXPECT_EQ(test::readFile(file), before);
  EXPECT_EQ(model->cellText(4, 0), "FOXTROT ");
  EXPECT_EQ(model->cellText(1, 0), "CHANGED ");
  EXPECT_EQ(table->recno(), 6u);
  EXPECT_EQ(model->rowOfCurrent(), 4);
}

}  // namespace
}  // namespace rukal
