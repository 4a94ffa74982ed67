// The tile panel as start-up builds it: its tiles with their texts, colours, images
// and places, the company label, the images read through the image library, and what
// each tile starts.
#include "shell/tile_panel.h"

#include <gtest/gtest.h>

#include <QTimer>

#include "kit/application.h"
#include "kit/colour.h"
#include "platform/images.h"
#include "shell/panel_fixture.h"

namespace rukal {
namespace {

using test::click;

class TilePanelTest : public test::PanelFixture {};

TEST_F(TilePanelTest, TenTilesWithTheirTextsColoursImagesAndPlaces) {
  TilePanel* panel = build();
  EXPECT_EQ(window_->client(), panel);
  EXPECT_EQ(panel->geometry(), window_->rect());  // it fills the client area
  EXPECT_TRUE(panel->isVisible());
  EXPECT_EQ(panel->title(), "RUKAL 1415");
  EXPECT_EQ(panel->textColour(), 16777215u);
  EXPECT_EQ(panel->paneColour(), 8388608u);
  EXPECT_EQ(panel->palette().color(QPalette::Window), QColor(0, 0, 128));
  EXPECT_EQ(panel->titleRect().topLeft(), QPoint(250, 29));
  EXPECT_EQ(panel->rows(), 4);  // the offscreen screen is 800 high
  EXPECT_EQ(panel->slideRange(), 780);
  EXPECT_FALSE(panel->designMode);

  struct Tile {
    const char* caption;
    const char* subText;
    uint32_t pane;
    const char* image;
    int imageSize;
    Qt::Alignment captionAt;
    QRect place;
  };
  const Qt::Alignment top = Qt::AlignTop | Qt::AlignRight, bottom = Qt::AlignBottom | Qt::AlignRight;
  const Tile expected[] = {
      {"Empresa", "", 52736, "users.png", 0, bottom, {100, 250, 228, 110}},
      {"WEB", "", 14650491, "Internet.bmp", 48, top, {100, 368, 110, 110}},
      {"Salir", "", 4366591, "cerrar.png", 48, top, {218, 368, 110, 110}},
      {"Compras", "en Excel", 111061, "book.png", 48, top, {360, 250, 228, 110}},
      {"Agregar", "Compras; de Excel", 14650491, "Copy.png", 48, top, {360, 368, 228, 110}},
      {"Compras", "Revisar; desde Varnelo", 5150744, "revisar.png", 48, top, {360, 486, 228, 110}},
      {"Ventas", "en Excel", 111061, "book.png", 48, top, {620, 250, 228, 110}},
      {"Agregar", "Ventas; de Excel", 14650491, "Copy.png", 48, top, {620, 368, 228, 110}},
      {"Ventas", "Revisar; desde Varnelo", 5150744, "revisar.png", 48, top, {620, 486, 228, 110}},
      {"Guia de Uso", "", 8388736, "files.bmp", 48, top, {880, 250, 228, 110}},
  };
  ASSERT_EQ(panel->tiles().size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    const Tile& e = expected[i];
    const kit::MetroButton* t = panel->tiles()[i];
    SCOPED_TRACE(std::string(e.caption) + " / " + e.subText);
    EXPECT_EQ(t->spec().caption, e.caption);
    EXPECT_EQ(t->spec().subText, e.subText);
    EXPECT_EQ(t->spec().paneColour, e.pane);
    EXPECT_EQ(t->spec().textColour, 16777215u);
    EXPECT_EQ(t->spec().imageFile, e.image);
    EXPECT_EQ(t->spec().imageWidth, e.imageSize);
    EXPECT_EQ(t->captionAlignment(), e.captionAt);
    EXPECT_EQ(t->imageAlignment(), Qt::AlignBottom | Qt::AlignLeft);
    EXPECT_EQ(t->subTextAlignment(), Qt::AlignVCenter | Qt::AlignRight);
    EXPECT_EQ(t->geometry(), e.place);
    EXPECT_TRUE(t->isVisible());
  }

  // The company label, made from NOMCIA with three blanks after it.
  std::vector<kit::Say*> labels = panel->companyLabels();
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_EQ(labels[0]->spec().text, "COMERCIAL ANDINA S.A.C.   ");
  EXPECT_EQ(labels[0]->geometry(), QRect(100, 100, 500, 40));
  EXPECT_EQ(labels[0]->font().pixelSize(), 20);
  EXPECT_TRUE(labels[0]->font().bold());
  EXPECT_EQ(labels[0]->palette().color(QPalette::WindowText), QColor(255, 255, 255));
  EXPECT_FALSE(labels[0]->autoFillBackground());  // transparent over the navy pane
}

TEST_F(TilePanelTest, EachSwitchAddsALabelOverTheEarlierOnesWhereverTheTilesStand) {
  TilePanel* panel = build();
  CompanyLabel label;
  label.text = "SERVICIOS DEL SUR E.I.R.L.";
  panel->addCompanyLabel(label);
  panel->MouseWheel(0, -120 * 5, 0, 0);  // slid 200 to the left
  label.text = "TERCERA S.A.";
  panel->addCompanyLabel(label);
  std::vector<kit::Say*> labels = panel->companyLabels();
  ASSERT_EQ(labels.size(), 3u);
  EXPECT_EQ(labels[1]->geometry(), QRect(100 - 200, 100, 500, 40));  // slid with the tiles
  EXPECT_EQ(labels[2]->geometry(), QRect(100, 100, 500, 40));        // where the panel's pixels put it
  // Only the company opened last is shown; the earlier labels stay, hidden, beneath it.
  EXPECT_FALSE(labels[0]->isVisible());
  EXPECT_FALSE(labels[1]->isVisible());
  EXPECT_TRUE(labels[2]->isVisible());
  EXPECT_EQ(labels[2]->text(), "TERCERA S.A.");
  // The name is code page 437 inside the program and shown as the letters it means.
  label.text = "CA\xA5" "ETE E.I.R.L.";
  panel->addCompanyLabel(label);
  EXPECT_EQ(panel->companyLabels().back()->text(), QString::fromUtf8("CAÑETE E.I.R.L."));
}

TEST_F(TilePanelTest, TileImagesReadFromTheWorkingFolderAndWithoutTheLibraryEachPngAlerts) {
  for (const char* file : {"users.png", "Internet.bmp", "cerrar.png", "book.png", "Copy.png", "revisar.png",
                           "files.bmp"})
    ASSERT_TRUE(test::copyFile(test::sourceDir() + "/resources/demo/" + file, dir_.file(file)));
  struct Case {
    const char* library;
    size_t alerts;
  };
  for (Case c : {Case{"", 0}, Case{"libfreeimage-missing.so.3", 8}}) {
    SCOPED_TRACE(c.library);
    setImageLibraryName(c.library);
    test::RecordedAlerts alerts;
    TilePanel* panel = build();
    ASSERT_EQ(alerts.alerts.size(), c.alerts);  // one for each PNG tile, book.png and the others twice
    for (const auto& alert : alerts.alerts) {
      EXPECT_EQ(alert.text, "Cannot load FreeImage.dll");
      EXPECT_EQ(alert.title, "Alert");
    }
    for (const kit::MetroButton* t : panel->tiles()) {
      bool bmp = t->spec().imageFile.ends_with(".bmp");
      EXPECT_EQ(t->image().isNull(), !bmp && c.alerts > 0) << t->spec().imageFile;
    }
    EXPECT_EQ(panel->tiles()[0]->imageRect(), c.alerts ? QRect() : QRect(8, 110 - 8 - 64, 64, 64));  // its own size
    EXPECT_EQ(panel->tiles()[1]->imageRect(), QRect(8, 110 - 8 - 48, 48, 48));
    delete window_;
  }
  setImageLibraryName("");
}

TEST_F(TilePanelTest, TilesStartTheirActions) {
  TilePanel* panel = build();
  test::RecordedDesktop desktop;
  test::RecordedAlerts alerts;

  click(tile("WEB"));
  click(tile("Guia de Uso"));
  ASSERT_EQ(desktop.opened.size(), 2u);
  EXPECT_EQ(desktop.opened[0], kVendorWebAddress);
  EXPECT_EQ(desktop.opened[1], dir_.path() + "/guia03.pdf");
  test::writeFile(dir_.file("GUIA03.PDF"), "%PDF-1.4\n");  // a guide copied from Windows
  click(tile("Guia de Uso"));
  EXPECT_EQ(desktop.opened.back(), dir_.path() + "/GUIA03.PDF");

  // The imports without a workbook, then the templates with one already there.
  click(tile("Agregar", "Compras; de Excel"));
  click(tile("Agregar", "Ventas; de Excel"));
  ASSERT_EQ(alerts.alerts.size(), 2u);
  EXPECT_EQ(alerts.alerts[0].text, "Primero ingresar data en Excel");
  test::writeFile(dir_.file("compraAPP.xlsx"), "x");
  test::writeFile(dir_.file("ventaAPP.xlsx"), "x");
  click(tile("Compras", "en Excel"));
  click(tile("Ventas", "en Excel"));
  ASSERT_EQ(desktop.opened.size(), 5u);
  EXPECT_EQ(desktop.opened[3], dir_.path() + "/compraAPP.xlsx");
  EXPECT_EQ(desktop.opened[4], dir_.path() + "/ventaAPP.xlsx");

  // "Empresa" opens the picker over the panel; Esc closes it.
  bool pickerShown = false;
  QTimer::singleShot(0, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    pickerShown = modal && modal->objectName() == "companyPicker";
    if (modal) modal->close();
  });
  click(tile("Empresa"));
  EXPECT_TRUE(pickerShown);
  EXPECT_EQ(panel->companyLabels().size(), 1u);

  // "Salir" ends the main window, which goes at once.
  click(tile("Salir"));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window_.isNull());
  EXPECT_EQ(alerts.alerts.size(), 2u);
}

}  // namespace
}  // namespace rukal
