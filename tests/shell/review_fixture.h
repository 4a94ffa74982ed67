// A working folder with a purchase staging table of a few rows, made as the import
// makes it, and helpers to find the review windows that are shown.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>

#include "data/table/work_areas.h"
#include "kit/browse.h"
#include "kit/gui_support.h"
#include "kit/window.h"
#include "registers/register.h"
#include "purchases/u_compra.h"
#include "runtime/dates.h"
#include "sales/u_venta.h"
#include "shell/review.h"
#include "support/recorders.h"
#include "support/workdir.h"

namespace rukal::test {

// Creates the register's staging table with its fields and leaves it closed.
inline void makeStaging(const RegisterSpec& spec) { ASSERT_TRUE(DBCREATE(spec.alias, stagingStructure(spec))); }

class ReviewFixture : public ::testing::Test {
 protected:
  ReviewFixture() {
    guiApplication();
    startupSettings();
  }
  ~ReviewFixture() override {
    // Windows own top-level windows of their own (tooltips): each is taken while it is there.
    std::vector<QPointer<kit::Window>> windows;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* window = qobject_cast<kit::Window*>(w)) windows.emplace_back(window);
    for (const QPointer<kit::Window>& w : windows) delete w.data();
    closeAllTables();
  }

  // compraxls with `count` rows: NUMERO "N<i>", NETO 1234.5 * (i - 1), FECHA 5 March
  // 2024 on the first row, empty on the others.
  void stagePurchases(int count) {
    makeStaging(purchaseRegister());
    ASSERT_TRUE(DBUSEAREA(true, "", "compraxls", "compraxls"));
    for (int i = 0; i < count; ++i) {
      ASSERT_TRUE(DBAPPEND());
      fieldPut("NUMERO", "N" + std::to_string(i + 1));
      fieldPut("NETO", 1234.5 * (i - 1));
      fieldPut("RS", std::string("RAZON \x90"));  // code page 437 E-acute
      if (i == 0) fieldPut("FECHA", Date{julianDay(2024, 3, 5)});
    }
    closeAlias("compraxls");
  }

  // The review windows shown now.
  static std::vector<kit::Window*> reviews() {
    std::vector<kit::Window*> out;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* window = qobject_cast<kit::Window*>(w);
      if (window && window->isVisible() && window->findChild<kit::Browse*>("reviewGrid")) out.push_back(window);
    }
    return out;
  }
  static kit::Browse* gridOf(kit::Window* window) { return window->findChild<kit::Browse*>("reviewGrid"); }

  WorkDir dir_;
  RecordedAlerts alerts_;
};

}  // namespace rukal::test
