// The review button bar: its place, buttons and tooltips, the close button, the
// report's stop box without a printer, and the export into a new workbook read back by
// openpyxl, with what it tells when the desktop cannot open it.
#include "shell/button_bar.h"

#include <QItemSelectionModel>
#include <QPrinterInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QStyle>
#include <cstdlib>
#include <filesystem>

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
  // Tooltips where the mouse rests: the title in bold beside the information icon
  // above the text; without a title the text alone.
  struct Tip {
    const char* title;
    const char* text;
  } tips[] = {{"Reporte", "Imprimir Reporte"}, {"Excel", "Exporta a Excel"}, {nullptr, "Salir"}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(tips[i].text);
    QHelpEvent rest(QEvent::ToolTip, QPoint(20, 20), list[i]->mapToGlobal(QPoint(20, 20)));
    QCoreApplication::sendEvent(list[i], &rest);
    kit::TipWindow* tip = list[i]->tip();
    ASSERT_NE(tip, nullptr);
    EXPECT_LE(tip->width(), 300);
    EXPECT_EQ(tip->text()->text().toStdString(), tips[i].text);
    if (tips[i].title) {
      ASSERT_NE(tip->title(), nullptr);
      EXPECT_EQ(tip->title()->text().toStdString(), tips[i].title);
      EXPECT_TRUE(tip->title()->font().bold());
      ASSERT_NE(tip->icon(), nullptr);
      QImage icon = tip->icon()->pixmap().toImage();
      QImage information = tip->style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(16, 16).toImage();
      EXPECT_FALSE(icon.isNull());
      EXPECT_EQ(icon.convertToFormat(QImage::Format_ARGB32), information.convertToFormat(QImage::Format_ARGB32));
      EXPECT_LT(tip->icon()->geometry().bottom(), tip->text()->geometry().top());  // the title stands above
    } else {
      EXPECT_EQ(tip->title(), nullptr);
      EXPECT_EQ(tip->icon(), nullptr);
    }
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(list[i], &leave);
    EXPECT_EQ(list[i]->tip(), nullptr);
  }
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

TEST_F(ButtonBarTest, ExportLaysTheWorkbookOutAsTextUnderABoldFrozenHeadingRow) {
  kit::Window* window = openPurchases(3);
  ASSERT_NE(window, nullptr);
  std::string path = ToExcel(gridOf(window));
  ASSERT_FALSE(path.empty());
  // What an independent reader finds: the frozen pane and the selection, each heading
  // with its font, bottom border and number format, and the formats of the other cells
  // and of the columns.
  std::string out;
  ASSERT_EQ(test::runPython(
                "import sys, openpyxl\n"
                "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
                "print('frozen', ws.freeze_panes)\n"
                "print('selected', ' '.join(s.activeCell + ':' + str(s.sqref) for s in ws.sheet_view.selection))\n"
                "print('headings', set((c.font.b, c.border.bottom.style, c.number_format) for c in ws[1]), "
                "ws.max_column)\n"
                "cells = [c for row in ws.iter_rows(min_row=2) for c in row if c.value is not None]\n"
                "print('cells', sorted(set((c.font.b, c.number_format) for c in cells)), len(cells) > 3)\n"
                "print('columns', sorted(set(ws.column_dimensions[k].number_format for k in ws.column_dimensions)), "
                "len(ws.column_dimensions))\n",
                {path}, &out),
            0);
  EXPECT_EQ(out,
            "frozen A2\n"
            "selected A1:A1\n"
            "headings {(True, 'medium', '@')} 40\n"
            "cells [(False, '@')] True\n"
            "columns ['@'] 40\n");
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

TEST_F(ButtonBarTest, ADesktopThatCannotOpenTheWorkbookIsToldOnceAndLaterExportsDoNothing) {
  kit::Window* window = openPurchases(2);
  ASSERT_NE(window, nullptr);
  kit::Browse* grid = gridOf(window);
  // The real desktop port, with xdg-open replaced by scripts in a folder of their own.
  DesktopPort* recorded = setDesktopPort(nullptr);
  const std::string bin = dir_.file("bin");
  std::filesystem::create_directories(bin);
  const char* path = std::getenv("PATH");
  const std::string savedPath = path ? path : "";
  struct Case {
    const char* name;
    const char* script;  // none: no xdg-open at all
    bool told;
  } cases[] = {{"no opener", nullptr, true}, {"no application", "exit 3", true}, {"opened", "exit 0", false},
               {"failed otherwise", "exit 4", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    forgetMissingSpreadsheet();
    alerts_.alerts.clear();
    std::filesystem::remove(bin + "/xdg-open");
    if (c.script) {
      test::writeFile(bin + "/xdg-open", std::string("#!/bin/sh\necho \"$1\" > ") + dir_.file("asked") + "\n" +
                                             c.script + "\n");
      std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
    }
    setenv("PATH", bin.c_str(), 1);
    std::string first = ToExcel(grid);
    // The opener was given the workbook as its one argument.
    if (c.script) {
      EXPECT_EQ(test::readFile(dir_.file("asked")), dir_.file("compraxls_1.xlsx") + "\n");
    }
    std::string second = ToExcel(grid);
    setenv("PATH", savedPath.c_str(), 1);
    if (c.told) {
      ASSERT_EQ(alerts_.alerts.size(), 1u);
      EXPECT_EQ(alerts_.alerts[0].text, "No spreadsheet software installed");
      EXPECT_EQ(alerts_.alerts[0].title, "Alert");
      EXPECT_EQ(first, "");
      EXPECT_EQ(second, "");
      EXPECT_FALSE(fileExists(dir_.file("compraxls_1.xlsx")));
    } else {
      EXPECT_TRUE(alerts_.alerts.empty());
      EXPECT_EQ(first, dir_.file("compraxls_1.xlsx"));
      EXPECT_EQ(second, dir_.file("compraxls_2.xlsx"));
      std::filesystem::remove(first);
      std::filesystem::remove(second);
    }
  }
  forgetMissingSpreadsheet();
  setDesktopPort(recorded);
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
