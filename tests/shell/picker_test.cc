// The company picker over the company list: what it shows, and how Enter, a press on
// its picture and Esc end it, with the company switch and the panel's label.
#include "shell/picker.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <filesystem>

#include "data/table/table.h"
#include "kit/application.h"
#include "kit/browse.h"
#include "kit/say.h"
#include "kit/screen.h"
#include "shell/panel_fixture.h"
#include "runtime/program.h"
#include "support/holder.h"

namespace rukal {
namespace {

// What the picker looked like when it opened.
struct Opened {
  bool shown = false;
  int highlighted = -1;
  int top = -1;  // the row at the top of the grid
  std::vector<std::vector<std::string>> cells;
  std::vector<kit::ColourPair> rowColours;
  bool focused = false;
  bool focusOnGrid = false;
  kit::ColourPair highlight, unfocusedHighlight;
};

class PickerTest : public test::PanelFixture {
 protected:
  // Opens the picker, records it, presses the keys in its grid (and, with `pressImage`,
  // the picture), then closes it with Esc if it is still open.
  Opened pick(const std::vector<int>& keys, bool pressImage = false) {
    Opened opened;
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      auto* browse = dialog->findChild<kit::Browse*>("pickerBrowse");
      if (!browse) return dialog->reject();
      opened.shown = true;
      opened.highlighted = browse->highlightedRow();
      opened.top = browse->rowAt(0);
      for (int r = 0; r < browse->tableModel()->rowCount(); ++r) {
        opened.cells.push_back({});
        for (int c = 0; c < browse->tableModel()->columnCount(); ++c)
          opened.cells.back().push_back(browse->tableModel()->cellText(r, c));
        if (r != opened.highlighted) opened.rowColours.push_back(browse->coloursOfRow(r));
      }
      opened.unfocusedHighlight = browse->hasFocus() ? kit::ColourPair{} : browse->coloursOfRow(opened.highlighted);
      opened.focusOnGrid = dialog->focusWidget() == browse;
      dialog->activateWindow();
      QCoreApplication::processEvents();
      opened.focused = browse->hasFocus();
      opened.highlight = browse->coloursOfRow(opened.highlighted);
      QPointer<QDialog> alive(dialog);
      for (int key : keys) {
        if (!alive) break;
        QString text = key >= 0x20 && key < 0x7F ? QString(QChar(key)).toLower() : QString();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(browse, &press);
      }
      if (alive && pressImage) {
        if (QWidget* image = dialog->findChild<QWidget*>("pickerImage")) {
          QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), image->mapToGlobal(QPointF(5, 5)),
                            Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
          QCoreApplication::sendEvent(image, &press);
        }
      }
      if (alive && alive->isVisible()) {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(browse, &escape);
      }
      if (alive && alive->isVisible()) alive->reject();  // never left hanging
    });
    SELCOMPANY(panel_);
    return opened;
  }

  std::string nameShown() const { return panel_->companyLabels().back()->spec().text; }
  std::string openCompanyFolder() const { return tableOf("var") ? tableOf("var")->path() : ""; }

  test::RecordedAlerts alerts_;
};

TEST_F(PickerTest, ListsTheVisibleCompaniesFromTheCurrentOneInAlternatingRows) {
  build();
  // The dialog's own look, taken while it is open.
  QRect geometry;
  bool frameless = false, modal = false;
  QColor back;
  QRect titleRect, browseRect;
  std::string titleText;
  bool headerShown = false, selector = true, scrollBars = true;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    geometry = dialog->geometry();
    frameless = dialog->windowFlags().testFlag(Qt::FramelessWindowHint);
    modal = dialog->isModal();
    back = dialog->palette().color(QPalette::Window);
    auto* title = dialog->findChild<kit::Say*>("pickerTitle");
    auto* browse = dialog->findChild<kit::Browse*>("pickerBrowse");
    ASSERT_TRUE(title && browse);
    titleRect = title->geometry();
    titleText = title->spec().text;
    browseRect = browse->geometry();
    headerShown = browse->horizontalHeader()->isVisible();
    selector = browse->verticalHeader()->isVisible();
    scrollBars = browse->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff ||
                 browse->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
    dialog->reject();
  });
  SELCOMPANY(panel_);
  QSize client = kit::fullScreenClient();
  EXPECT_EQ(geometry, QRect(0, 0, client.width(), client.height() + 100));
  EXPECT_TRUE(frameless);
  EXPECT_TRUE(modal);
  EXPECT_EQ(back, QColor(123, 140, 223));
  EXPECT_EQ(titleText, "Empresas");
  EXPECT_EQ(titleRect.topLeft(), QPoint(69, 39));
  EXPECT_EQ(titleRect.height(), 60);
  EXPECT_EQ(browseRect, QRect(56, 98, 496, 200));
  EXPECT_TRUE(headerShown);
  EXPECT_FALSE(selector);
  EXPECT_FALSE(scrollBars);

  Opened opened = pick({});
  ASSERT_TRUE(opened.shown);
  EXPECT_EQ(opened.highlighted, 0);  // the first company, at the top
  EXPECT_EQ(opened.top, 0);
  ASSERT_EQ(opened.cells.size(), 3u);  // the deleted record is not shown
  const std::vector<std::string> vias = {"co1", "co2", "  co3  "};
  for (size_t r = 0; r < 3; ++r) {
    ASSERT_EQ(opened.cells[r].size(), 2u);
    EXPECT_EQ(opened.cells[r][1].substr(0, vias[r].size()), vias[r]);
    EXPECT_EQ(opened.cells[r][1].size(), 60u);  // the field as stored, blanks included
  }
  EXPECT_EQ(opened.cells[1][0].substr(0, 9), "EMPRESA 3");  // record 3, second in the list
  // Rows 2 and 3 (positions 2 and 3) alternate; the highlighted row has its own colours.
  ASSERT_EQ(opened.rowColours.size(), 2u);
  EXPECT_EQ(opened.rowColours[0], (kit::ColourPair{0, 13395507}));
  EXPECT_EQ(opened.rowColours[1], (kit::ColourPair{0, 15500883}));
  EXPECT_TRUE(opened.focusOnGrid);  // the grid holds the focus when the picker opens
  EXPECT_TRUE(opened.focused);
  EXPECT_EQ(opened.highlight, (kit::ColourPair{16777215, 10040115}));
  // Before the dialog was active the grid had no focus: the other highlight colours.
  EXPECT_EQ(opened.unfocusedHighlight, (kit::ColourPair{16777215, 7934739}));
}

TEST_F(PickerTest, EscLeavesTheCompanyAsItWasAndTheNextOpeningStartsWhereTheHighlightStood) {
  build();
  const std::string before = openCompanyFolder();
  Opened first = pick({Qt::Key_Down, Qt::Key_Down, 'X'});  // a typed letter leaves the highlight
  EXPECT_EQ(first.highlighted, 0);
  EXPECT_EQ(programVariables().NOMCIA, "COMERCIAL ANDINA S.A.C.");
  EXPECT_EQ(openCompanyFolder(), before);
  EXPECT_EQ(panel_->companyLabels().size(), 1u);
  EXPECT_EQ(tableOf("emp")->recno(), 4u);  // the list stays on the third company
  Opened second = pick({Qt::Key_Home});
  EXPECT_EQ(second.highlighted, 2);
  Opened third = pick({});
  EXPECT_EQ(third.highlighted, 0);  // Home went back to the first
  EXPECT_TRUE(alerts_.alerts.empty());
}

TEST_F(PickerTest, EnterSwitchesToTheHighlightedCompanyAndLabelsThePanel) {
  build();
  pick({Qt::Key_Down, Qt::Key_Return});
  EXPECT_EQ(programVariables().NOMCIA, "SERVICIOS DEL SUR E.I.R.L.");
  EXPECT_NE(openCompanyFolder().find("co2/"), std::string::npos) << openCompanyFolder();
  ASSERT_EQ(panel_->companyLabels().size(), 2u);
  EXPECT_EQ(nameShown(), "SERVICIOS DEL SUR E.I.R.L.");
  // The company already open, picked again: reopened, one more label.
  pick({Qt::Key_Return});
  EXPECT_EQ(panel_->companyLabels().size(), 3u);
  EXPECT_EQ(nameShown(), "SERVICIOS DEL SUR E.I.R.L.");
  // The last one, its folder text with blanks around it, with End.
  pick({Qt::Key_End, Qt::Key_Enter});
  EXPECT_EQ(nameShown(), "TERCERA S.A.");
  EXPECT_TRUE(alerts_.alerts.empty());
}

TEST_F(PickerTest, APressOnThePicturePicksAtOnce) {
  ASSERT_TRUE(test::copyFile(test::sourceDir() + "/resources/demo/back.png", dir_.file("back.png")));
  build();
  pick({Qt::Key_Down, Qt::Key_Down}, /*pressImage=*/true);
  EXPECT_EQ(programVariables().NOMCIA, "TERCERA S.A.");
  EXPECT_EQ(nameShown(), "TERCERA S.A.");
  EXPECT_TRUE(alerts_.alerts.empty());
}

TEST_F(PickerTest, APickedCompanyHeldElsewhereFallsBackToTheFirstOneWithItsName) {
  // The holder is forked: it must not inherit this process's open tables and locks.
  closeAllTables();
  test::HeldFile held(dir_.file("co2/kvq_plan.dbf"), ShareMode::Shared);
  ASSERT_TRUE(held.ok());
  ASSERT_TRUE(DBUSEAREA(true, "", "empresa", "emp", true, false));
  DBGOTOP();
  RUTAFILES("co1");
  build();
  pick({Qt::Key_Down, Qt::Key_Return});
  ASSERT_EQ(alerts_.alerts.size(), 1u);
  EXPECT_EQ(alerts_.alerts[0].text, "Este APP debe trabajar en forma exclusiva con los datos de la Empresa");
  EXPECT_EQ(programVariables().NOMCIA, "COMERCIAL ANDINA S.A.C.");
  EXPECT_EQ(nameShown(), "COMERCIAL ANDINA S.A.C.");
  EXPECT_NE(openCompanyFolder().find("co1/"), std::string::npos) << openCompanyFolder();
  EXPECT_EQ(tableOf("emp")->recno(), 3u);  // the list stays on the record picked
}

TEST_F(PickerTest, QuitInAnErrorOfTheSwitchEndsTheProgramFromThePicker) {
  build();
  std::filesystem::remove(dir_.file("co2/kvq_pc.dbf"));
  test::ScriptedErrors errors;  // answers Quit
  try {
    pick({Qt::Key_Down, Qt::Key_Return});
    ADD_FAILURE() << "the program did not end";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exitCode, 1);
  }
  ASSERT_EQ(errors.errors.size(), 1u);
  EXPECT_NE(errors.errors[0].operation.find("kvq_pc"), std::string::npos) << errors.errors[0].messageLine();
  // The chain of calls shows the switch called from the picker.
  const auto& calls = errors.chains[0];
  auto switchAt = std::find(calls.begin(), calls.end(), "RUTAFILES");
  ASSERT_NE(switchAt, calls.end());
  EXPECT_NE(std::find(switchAt, calls.end(), "SELCOMPANY"), calls.end());
  EXPECT_FALSE(kit::programEndPending());  // thrown, not left behind
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
}  // namespace rukal
