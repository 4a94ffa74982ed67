// The review button bar: its place and buttons, the close button, the report's stop
// box without a printer, and the export into a new workbook read back by openpyxl.
#include "shell/button_bar.h"

#include <QItemSelectionModel>
#include <QPrinterInfo>
#include <QHeaderView>
#include <QMouseEvent>

#include "kit/bar.h"
#include "platform/files.h"
#include "shell/review_fixture.h"

namespace rukal {
namespace {

// The cells of a workbook's active sheet as openpyxl reads them: one line per row,
// each cell as repr(value) + ":" + data type, tab-separated.
std::string readBack(const std::string& path) {
  std::string out;
  int code = test::runPython(
      "import sys, openpyxl\n"
      "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
      "for row in ws.iter_rows():\n"
      "    print('\\t'.join(repr(c.value) + ':' + c.data_type for c in row))\n",
      {path}, &out);
  EXPECT_EQ(code, 0);
  return out;
}

class ButtonBarTest : public test::ReviewFixture {
 protected:
  kit::Window* openPurchases(int rows) {
    stagePurchases(rows);
    COMPRA33();
    auto shown = reviews();
    return shown.empty() ? nullptr : shown[0];
  }
  test::RecordedDesktop desktop_;
};

TEST_F(ButtonBarTest, BarIsDockedAtTheTopWithItsThreeButtons) {
  kit::Window* window = openPurchases(1);
  ASSERT_NE(window, nullptr);
  window->resize(900, 600);
  auto* bar = window->findChild<kit::Bar*>();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->parentWidget(), window);
  EXPECT_EQ(bar->geometry(), QRect(0, 0, 900, 64));
  auto list = bar->findChildren<kit::BtnBmp*>();
  ASSERT_EQ(list.size(), 3);
  const char* prompts[] = {"Reporte", "Excel", "Salir"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(list[i]->geometry(), QRect(56 * i, 0, 56, 64)) << i;
    EXPECT_EQ(list[i]->text().toStdString(), prompts[i]);
    // The program's own bitmaps, the magenta of their corner made transparent.
    ASSERT_FALSE(list[i]->picture().isNull()) << i;
    EXPECT_EQ(qAlpha(list[i]->picture().pixel(0, 0)), 0) << i;
  }
  EXPECT_TRUE(list[0]->toolTip().contains("Imprimir Reporte"));
  EXPECT_TRUE(list[1]->toolTip().contains("Exporta a Excel"));
  EXPECT_EQ(list[2]->toolTip(), "Salir");
}

TEST_F(ButtonBarTest, SalirClosesTheWindowAndLeavesTheTableOpen) {
  kit::Window* window = openPurchases(2);
  ASSERT_NE(window, nullptr);
  window->resize(900, 600);
  auto list = window->findChild<kit::Bar*>()->findChildren<kit::BtnBmp*>();
  QPointer<kit::Window> gone(window);
  QPointF at(20, 20);
  QMouseEvent press(QEvent::MouseButtonPress, at, list[2]->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, at, list[2]->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(list[2], &press);
  QCoreApplication::sendEvent(list[2], &release);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(gone.isNull());
  EXPECT_NE(tableOf("compraxls"), nullptr);
}

TEST_F(ButtonBarTest, ReportWithoutPrinterShowsTheStopBox) {
  if (!QPrinterInfo::defaultPrinter().isNull()) GTEST_SKIP() << "a default printer is installed here";
  kit::Window* window = openPurchases(2);
  ASSERT_NE(window, nullptr);
  test::ModalWatcher watcher;
  window->findChild<kit::Bar*>()->findChildren<kit::BtnBmp*>()[0]->act();
  ASSERT_EQ(watcher.shown.size(), 1u);
  EXPECT_EQ(watcher.shown[0].title, "Stop");
  EXPECT_EQ(watcher.shown[0].text, "There are no printers installed!\nPlease exit this application and install a printer.");
}

TEST_F(ButtonBarTest, ExportWritesANewWorkbookOfTheGridTextsAndOpensIt) {
  kit::Window* window = openPurchases(3);
  ASSERT_NE(window, nullptr);
  kit::Browse* grid = gridOf(window);
  std::string first = ToExcel(grid);
  EXPECT_EQ(first, dir_.file("compraxls_1.xlsx"));
  std::string second = ToExcel(grid);
  EXPECT_EQ(second, dir_.file("compraxls_2.xlsx"));
  EXPECT_EQ(desktop_.opened, (std::vector<std::string>{first, second}));

  std::string cells = readBack(first);
  std::vector<std::string> lines;
  for (size_t at = 0, end; (end = cells.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(cells.substr(at, end - at));
  ASSERT_EQ(lines.size(), 4u) << cells;
  // Headings as they stand, trailing blanks included.
  EXPECT_NE(lines[0].find("'Mes':s\t'O.':s\t'Vou':s"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("'Nombre     ':s"), std::string::npos);
  // Texts without trailing blanks; amounts keep their leading blanks, as text cells.
  EXPECT_NE(lines[1].find("'N1':s"), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find("'    -1,234.50':s"), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find("'05/03/2024':s"), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find("'RAZON \u00c9':s"), std::string::npos) << lines[1];
  EXPECT_NE(lines[3].find("'     1,234.50':s"), std::string::npos) << lines[3];
  // The blank amount of row 2 is an empty cell.
  EXPECT_NE(lines[2].find("'N2':s"), std::string::npos);
  EXPECT_EQ(lines[2].find("1,234"), std::string::npos);
}

TEST_F(ButtonBarTest, ExportTakesOnlyTheSelectedRowsInSelectionOrderAndTheVisibleColumns) {
  kit::Window* window = openPurchases(4);
  ASSERT_NE(window, nullptr);
  kit::Browse* grid = gridOf(window);
  auto* selection = grid->selectionModel();
  auto rows = QItemSelectionModel::Select | QItemSelectionModel::Rows;
  selection->select(grid->model()->index(3, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  selection->select(grid->model()->index(1, 0), rows);
  grid->horizontalHeader()->setSectionHidden(0, true);
  grid->horizontalHeader()->moveSection(grid->horizontalHeader()->visualIndex(5), 0);
  std::string cells = readBack(ToExcel(grid));
  EXPECT_EQ(cells.substr(0, cells.find('\t')), "'Numero':s");
  EXPECT_EQ(cells.find("'Mes'"), std::string::npos);
  size_t n4 = cells.find("\n'N4':s"), n2 = cells.find("\n'N2':s");
  ASSERT_NE(n4, std::string::npos) << cells;
  ASSERT_NE(n2, std::string::npos) << cells;
  EXPECT_LT(n4, n2);
  EXPECT_EQ(cells.find("'N1'"), std::string::npos);
  EXPECT_EQ(cells.find("'N3'"), std::string::npos);
}

TEST_F(ButtonBarTest, ExportOfAnEmptyStagingTableMakesNothing) {
  kit::Window* window = openPurchases(0);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(ToExcel(gridOf(window)), "");
  EXPECT_TRUE(desktop_.opened.empty());
  EXPECT_FALSE(fileExists(dir_.file("compraxls_1.xlsx")));
}

}  // namespace
}  // namespace rukal
