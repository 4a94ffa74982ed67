// The button bar's buttons: a picture found by its name in any case, the prompt
// alone when none is found, and a click while the action runs is ignored.
#include "kit/bar.h"

#include <gtest/gtest.h>

#include "kit/gui_support.h"

namespace rukal::kit {
namespace {

TEST(BarTest, PicturesByNameInAnyCaseAndNoneForAnUnknownName) {
  test::guiApplication();
  QWidget window;
  window.resize(400, 300);
  Bar bar(&window, 56, 64);
  BtnBmp* end = bar.addButton("end2", "Salir", "", "Salir", nullptr);
  BtnBmp* none = bar.addButton("NOSUCH", "Otro", "", "Otro", nullptr);
  ASSERT_FALSE(end->picture().isNull());
  EXPECT_EQ(end->picture().size(), QSize(32, 32));
  EXPECT_TRUE(none->picture().isNull());
  EXPECT_EQ(none->geometry(), QRect(56, 0, 56, 64));
  // Docked at the top: the bar follows the shown window's width.
  window.show();
  window.resize(500, 300);
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(bar.geometry(), QRect(0, 0, 500, 64));
}

TEST(BarTest, AClickWhileTheActionRunsIsIgnored) {
  test::guiApplication();
  QWidget window;
  Bar bar(&window, 56, 64);
  int runs = 0;
  BtnBmp* button = nullptr;
  button = bar.addButton("REPORT", "Reporte", "Reporte", "Imprimir Reporte", [&] {
    ++runs;
    EXPECT_TRUE(button->busy());
    button->click();  // as a click during the preview's loop
  });
  button->click();
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(button->busy());
  button->click();
  EXPECT_EQ(runs, 2);
}

}  // namespace
}  // namespace rukal::kit
