// The report of a review grid: the purchase review is wider than a landscape page, so
// the width question comes (No: no preview; Yes: the preview, and the report returns
// when it closes); rows picked by Ctrl+click are the rows it takes.
#include <QMessageBox>
#include <QMouseEvent>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTimer>

#include "data/table/table.h"
#include "kit/grid_choice.h"
#include "kit/report.h"
#include "shell/review_fixture.h"

namespace rukal {
namespace {

class ReviewReportTest : public test::ReviewFixture {
 protected:
  ReviewReportTest() {
    printer_.setOutputFormat(QPrinter::PdfFormat);
    printer_.setOutputFileName(QString::fromStdString(dir_.file("report.pdf")));
    printer_.setPageSize(QPageSize(QPageSize::A4));
    printer_.setPageOrientation(QPageLayout::Portrait);
    // Closes every preview that shows, counting them.
    QObject::connect(&closer_, &QTimer::timeout, [this] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* preview = qobject_cast<QPrintPreviewDialog*>(w);
        if (preview && preview->isVisible()) {
          ++previews_;
          preview->reject();
        }
      }
    });
    closer_.start(5);
  }

  kit::Browse* purchaseGrid(int rows) {
    stagePurchases(rows);
    COMPRA33();
    auto shown = reviews();
    return shown.empty() ? nullptr : gridOf(shown[0]);
  }

  // Answers the width question with the button.
  void answerWith(test::ModalWatcher& watcher, QMessageBox::StandardButton button) {
    watcher.beforeAnswer = [button](QWidget* box) {
      if (auto* message = qobject_cast<QMessageBox*>(box))
        if (QAbstractButton* b = message->button(button)) b->click();
    };
  }

  void clickRow(kit::Browse* grid, int row, Qt::KeyboardModifiers modifiers) {
    QPoint at = grid->visualRect(grid->model()->index(row, 1)).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, grid->viewport()->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, modifiers);
    QMouseEvent release(QEvent::MouseButtonRelease, at, grid->viewport()->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, modifiers);
    QCoreApplication::sendEvent(grid->viewport(), &press);
    QCoreApplication::sendEvent(grid->viewport(), &release);
  }

  QPrinter printer_{QPrinter::HighResolution};
  QTimer closer_;
  int previews_ = 0;
};

TEST_F(ReviewReportTest, WidthQuestionNoPrintsNothingYesPreviewsAndReturnsToTheRow) {
  kit::Browse* grid = purchaseGrid(3);
  ASSERT_NE(grid, nullptr);
  {
    test::ModalWatcher watcher;
    answerWith(watcher, QMessageBox::No);
    kit::Report(grid, &printer_);
    ASSERT_EQ(watcher.shown.size(), 1u);
    EXPECT_EQ(watcher.shown[0].title, "Attention");
    EXPECT_EQ(watcher.shown[0].text, "Report width is greater than page width");
  }
  EXPECT_EQ(previews_, 0);
  EXPECT_EQ(printer_.pageLayout().orientation(), QPageLayout::Portrait);

  grid->setCurrentIndex(grid->model()->index(2, 0));
  Table* table = grid->tableModel()->table();
  table->goTo(1);  // as another window of the register would leave it
  {
    test::ModalWatcher watcher;
    answerWith(watcher, QMessageBox::Yes);
    kit::Report(grid, &printer_);
    EXPECT_EQ(watcher.shown.size(), 1u);
  }
  EXPECT_EQ(previews_, 1);
  EXPECT_EQ(printer_.pageLayout().orientation(), QPageLayout::Portrait);
  EXPECT_EQ(table->recno(), 3u);
}

TEST_F(ReviewReportTest, CtrlClickedRowsAreTheRowsTakenOneSelectedRowTakesAll) {
  kit::Browse* grid = purchaseGrid(6);
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(kit::chosenRows(grid), (std::vector<int>{0, 1, 2, 3, 4, 5}));
  clickRow(grid, 4, Qt::NoModifier);
  EXPECT_EQ(kit::chosenRows(grid).size(), 6u);
  clickRow(grid, 1, Qt::ControlModifier);
  clickRow(grid, 2, Qt::ControlModifier);
  EXPECT_EQ(kit::chosenRows(grid), (std::vector<int>{4, 1, 2}));
  kit::GridTexts texts = kit::gridTexts(grid);
  ASSERT_EQ(texts.rows.size(), 3u);
  EXPECT_EQ(texts.rows[0][5].substr(0, 3), "N5 ");
  // A selected row shows as selected, not only the highlighted one.
  EXPECT_NE(grid->coloursOfRow(4), (kit::ColourPair{0, 16119025}));
  EXPECT_EQ(grid->coloursOfRow(0), (kit::ColourPair{0, 16119025}));
  // Ctrl+click on a selected row takes it out again.
  clickRow(grid, 1, Qt::ControlModifier);
  EXPECT_EQ(kit::chosenRows(grid), (std::vector<int>{4, 2}));
}

}  // namespace
}  // namespace rukal
