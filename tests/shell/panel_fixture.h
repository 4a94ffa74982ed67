// A started program without its message loop: three companies (the second one's list
// record deleted, so the list shows three of four), the company list open as `emp`
// on its first record, the first company current, and the main window with its tile
// panel built on it.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPointer>

#include "data/companydata.h"
#include "data/table/work_areas.h"
#include "kit/gui_support.h"
#include "runtime/variables.h"
#include "shell/startup_fixture.h"
#include "shell/tile_panel.h"
#include "support/recorders.h"
#include "support/workdir.h"

namespace rukal::test {

// A left click in the middle of a widget.
inline void click(QWidget* target) {
  QPointF at(target->width() / 2.0, target->height() / 2.0);
  QMouseEvent press(QEvent::MouseButtonPress, at, target->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(target, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, target->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QCoreApplication::sendEvent(target, &release);
}

class PanelFixture : public ::testing::Test {
 protected:
  PanelFixture() {
    guiApplication();
    startupSettings();
    programVariables() = ProgramVariables{};
    makeCompany(dir_, "co1", "COMERCIAL ANDINA S.A.C.");
    makeCompany(dir_, "co2", "SERVICIOS DEL SUR E.I.R.L.");
    makeCompany(dir_, "co3", "TERCERA S.A.");
    makeCompanyList(dir_, {"co1", "gone", "co2", "  co3  "}, {2});
    EXPECT_TRUE(DBUSEAREA(true, "", "empresa", "emp", true, false));
    DBGOTOP();
    programVariables().MXRUTA = "co1";
    RUTAFILES("co1");
  }
  ~PanelFixture() override {
    delete window_;
    closeAllTables();
    DBSELECTAREA("1");
  }

  // The main window, maximized, with its panel.
  TilePanel* build() {
    window_ = new kit::Window("", 0, 8388608);
    window_->showMaximized();
    panel_ = BUILDMETROPANEL(window_);
    return panel_;
  }

  // The panel's tile with that caption and sub-text.
  kit::MetroButton* tile(const std::string& caption, const std::string& subText = "") const {
    for (kit::MetroButton* t : panel_->tiles())
      if (t->spec().caption == caption && t->spec().subText == subText) return t;
    ADD_FAILURE() << "no tile " << caption << " / " << subText;
    return nullptr;
  }

  WorkDir dir_;
  QPointer<kit::Window> window_;
  TilePanel* panel_ = nullptr;
};

}  // namespace rukal::test
