// An import holds the program on its one thread: meanwhile the windows keep painting
// under the busy pointer, a second click on the tile starts nothing, and a close of the
// main window waits until the import has returned.
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include "kit/busy.h"
#include "kit/gui_support.h"
#include "kit/window.h"
#include "platform/spreadsheet/automation.h"
#include "shell/panel_fixture.h"
#include "shell/tile_panel.h"
#include "support/company_run.h"

namespace rukal {
namespace {

// A window that counts its paints and keeps the pointer shape of the last one.
class PaintProbe : public QWidget {
 public:
  int paints = 0;
  Qt::CursorShape pointer = Qt::ArrowCursor;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter(this).fillRect(rect(), Qt::white);
    ++paints;
    const QCursor* over = QApplication::overrideCursor();
    pointer = over ? over->shape() : Qt::ArrowCursor;
  }
};

kit::MetroButton* tileOf(TilePanel* panel, const std::string& caption, const std::string& subText) {
  for (kit::MetroButton* t : panel->tiles())
    if (t->spec().caption == caption && t->spec().subText == subText) return t;
  return nullptr;
}

void post(QWidget* target, QEvent::Type type) {
  QPointF at(target->width() / 2.0, target->height() / 2.0);
  QCoreApplication::postEvent(target, new QMouseEvent(type, at, target->mapToGlobal(at), Qt::LeftButton,
                                                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                                      Qt::NoModifier));
}

TEST(BusyImport, WindowsPaintInputIsHeldAndACloseWaitsForTheImport) {
  test::guiApplication();
  test::CompanyRun run;
  kit::BusyIndicator busy;
  std::string rows = std::string("[['h'] * 39] + [[('02' if c == 1 else 'F-%d' % r if c == 5 else 100.5 if c == 9 "
                                 "else '2010000%04d' % r if c == 8 else None) for c in range(1, 40)] for r in "
                                 "range(300)]");
  run.writeWorkbook("compraAPP.xlsx", rows);

  QPointer<kit::Window> window = new kit::Window("", 0, 8388608);
  window->showMaximized();
  TilePanel* panel = BUILDMETROPANEL(window);
  kit::MetroButton* agregar = tileOf(panel, "Agregar", "Compras; de Excel");
  ASSERT_NE(agregar, nullptr);
  PaintProbe probe;
  probe.resize(100, 100);
  probe.show();
  QCoreApplication::processEvents();
  probe.paints = 0;
  probe.update();

  // What reaches the program while the import runs: a second click on the tile and a
  // close of the main window.
  post(agregar, QEvent::MouseButtonPress);
  post(agregar, QEvent::MouseButtonRelease);
  QMetaObject::invokeMethod(window, [window] { window->close(); }, Qt::QueuedConnection);
  const int made = automationObjectsMade();
  test::click(agregar);

  EXPECT_EQ(automationObjectsMade(), made + 1);  // one import, not a second inside it
  ASSERT_EQ(run.alerts.alerts.size(), 1u);
  EXPECT_EQ(run.alerts.alerts[0].text, " Proceso Terminado");
  EXPECT_EQ(run.count("compraxls"), 300u);
  EXPECT_TRUE(run.errors.errors.empty());
  EXPECT_GT(probe.paints, 0);
  EXPECT_EQ(probe.pointer, Qt::WaitCursor);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  // The close comes once the import has returned.
  ASSERT_FALSE(window.isNull());
  EXPECT_TRUE(window->isVisible());
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window.isNull());
  delete window.data();
}

}  // namespace
}  // namespace rukal
