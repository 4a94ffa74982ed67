// The tile panel on offscreen Qt (an 800 by 800 screen: four rows, a slide range of
// 780): sliding by wheel and drag, what a click on a tile runs, how a tile is drawn.
#include "kit/metro_panel.h"

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QPointer>
#include <QWheelEvent>

#include "kit/alignment.h"
#include "kit/application.h"
#include "kit/gui_support.h"
#include "kit/say.h"
#include "kit/window.h"
#include "runtime/program.h"
#include "support/recorders.h"
#include "support/workdir.h"

namespace rukal {
namespace {

// A 24-bit BMP of one colour (red, green, blue).
std::string solidBmp(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
  int stride = (width * 3 + 3) / 4 * 4;
  uint32_t size = 54 + static_cast<uint32_t>(stride * height);
  std::string out(size, '\0');
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>(v >> (8 * i));
  };
  out[0] = 'B', out[1] = 'M';
  put32(2, size), put32(10, 54), put32(14, 40), put32(18, static_cast<uint32_t>(width));
  put32(22, static_cast<uint32_t>(height));
  out[26] = 1, out[28] = 24;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      size_t at = 54 + static_cast<size_t>(y * stride + x * 3);
      out[at] = static_cast<char>(b), out[at + 1] = static_cast<char>(g), out[at + 2] = static_cast<char>(r);
    }
  return out;
}

class MetroPanelTest : public ::testing::Test {
 protected:
  MetroPanelTest() {
    test::guiApplication();
    window_ = new kit::Window("", 0, 8388608);
    window_->resize(800, 800);
    panel_ = new kit::MetroPanel(window_, "RUKAL 1415", 16777215, 8388608);
    window_->setClient(panel_);
    panel_->settings() = {250, 100, 110, 170};
  }
  ~MetroPanelTest() override { delete window_; }

  // The program's ten tiles in their groups, each counting its clicks.
  void addProgramTiles() {
    const bool large[] = {true, false, false, true, true, true, true, true, true, true};
    const std::optional<int> group[] = {std::nullopt, std::nullopt, std::nullopt, 2, 2, 2, 3, 3, 3, 4};
    for (int i = 0; i < 10; ++i) {
      kit::TileSpec spec;
      spec.large = large[i];
      spec.group = group[i];
      spec.caption = "T" + std::to_string(i);
      spec.paneColour = 52736;
      spec.action = [this, i] { clicks_.push_back(i); };
      panel_->addButton(spec);
    }
  }

  void mouse(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent event(type, QPointF(at), target->mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
  }
  // Presses, moves by `move` and releases at `releaseAt` (relative to the press).
  void click(QWidget* target, QPoint at, QPoint move, Qt::MouseButton button = Qt::LeftButton) {
    mouse(target, QEvent::MouseButtonPress, at, button, button);
    if (!move.isNull()) mouse(target, QEvent::MouseMove, at + move, Qt::NoButton, button);
    mouse(target, QEvent::MouseButtonRelease, at + move, button, Qt::NoButton);
  }

  kit::Window* window_;
  kit::MetroPanel* panel_;
  std::vector<int> clicks_;
};

TEST_F(MetroPanelTest, WheelAndDragSlideTheTilesAndLabelsWithinTheRangeButNotTheTitle) {
  addProgramTiles();
  kit::SaySpec label;
  label.text = "COMERCIAL ANDINA S.A.C.";
  label.rect = QRect(100, 100, 500, 40);
  auto* say = new kit::Say(panel_, label);
  panel_->Show();
  ASSERT_EQ(panel_->rows(), 4);
  ASSERT_EQ(panel_->slideRange(), 780);
  const QRect title = panel_->titleRect();
  EXPECT_EQ(title.topLeft(), QPoint(250, 29));

  panel_->MouseWheel(0, 120, 0, 0);  // away from the user, already at the start
  EXPECT_EQ(panel_->offset(), 0);
  int before = 0;
  for (int notch = 1; notch <= 20; ++notch) {
    before = panel_->offset();
    panel_->MouseWheel(0, -120, 0, 0);
  }
  EXPECT_EQ(panel_->offset(), -780);
  EXPECT_EQ(before - panel_->offset(), 20);  // the last notch slides what is left
  EXPECT_EQ(panel_->tiles()[0]->pos(), QPoint(100 - 780, 250));
  EXPECT_EQ(panel_->tiles()[9]->pos(), QPoint(100, 250));
  EXPECT_EQ(say->pos(), QPoint(100 - 780, 100));
  EXPECT_EQ(panel_->titleRect(), title);

  // A wheel turned over the panel itself, one notch back.
  QWheelEvent wheel(QPointF(400, 400), QPointF(400, 400), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(panel_, &wheel);
  EXPECT_EQ(panel_->offset(), -740);
  // And over the window, through its handler.
  window_->bMouseWheel = [this](int keys, int delta, int x, int y) { panel_->MouseWheel(keys, delta, x, y); };
  QCoreApplication::sendEvent(window_, &wheel);
  EXPECT_EQ(panel_->offset(), -700);

  // A drag on the pane inside the sliding band follows the pointer; above it, nothing.
  click(panel_, QPoint(400, 700), QPoint(100, 0));
  EXPECT_EQ(panel_->offset(), -600);
  click(panel_, QPoint(400, 120), QPoint(100, 0));
  EXPECT_EQ(panel_->offset(), -600);
  click(panel_, QPoint(400, 700), QPoint(0, 0));  // a plain click on the pane
  EXPECT_EQ(panel_->offset(), -600);
  click(panel_, QPoint(400, 700), QPoint(2000, 0));  // stops at the start
  EXPECT_EQ(panel_->offset(), 0);
  EXPECT_EQ(panel_->tiles()[0]->pos(), QPoint(100, 250));
  EXPECT_EQ(say->pos(), QPoint(100, 100));
  EXPECT_TRUE(clicks_.empty());
}

TEST_F(MetroPanelTest, ATileActsOnALeftClickThatStaysOnItAndHardlyMoves) {
  addProgramTiles();
  panel_->Show();
  kit::MetroButton* tile = panel_->tiles()[3];
  struct Case {
    Qt::MouseButton button;
    QPoint move;
    bool runs;
  };
  for (Case c : {Case{Qt::LeftButton, {3, 0}, true}, Case{Qt::LeftButton, {0, -5}, true},
                 Case{Qt::LeftButton, {6, 0}, false}, Case{Qt::LeftButton, {0, 6}, false},
                 Case{Qt::RightButton, {0, 0}, false}}) {
    clicks_.clear();
    click(tile, QPoint(50, 50), c.move, c.button);
    EXPECT_EQ(clicks_, c.runs ? std::vector<int>{3} : std::vector<int>{}) << c.move.x() << "," << c.move.y();
  }
  // Moved away and back: it moved too far in between.
  clicks_.clear();
  mouse(tile, QEvent::MouseButtonPress, {50, 50}, Qt::LeftButton, Qt::LeftButton);
  mouse(tile, QEvent::MouseMove, {70, 50}, Qt::NoButton, Qt::LeftButton);
  mouse(tile, QEvent::MouseButtonRelease, {50, 50}, Qt::LeftButton, Qt::NoButton);
  // Released without a press on it (the press went elsewhere): nothing.
  mouse(tile, QEvent::MouseButtonRelease, {50, 50}, Qt::LeftButton, Qt::NoButton);
  EXPECT_TRUE(clicks_.empty());
  EXPECT_EQ(panel_->offset(), 0);  // a tile click does not slide
}

TEST_F(MetroPanelTest, AnActionThatEndsTheProgramLeavesTheEndPendingForTheLoop) {
  kit::TileSpec spec;
  spec.action = [] { endProgram(3); };
  panel_->addButton(spec);
  panel_->Show();
  click(panel_->tiles()[0], QPoint(10, 10), QPoint());
  EXPECT_TRUE(kit::programEndPending());
  try {
    kit::rethrowPendingEnd();
    ADD_FAILURE() << "no end was kept";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exitCode, 3);
  }
}

TEST_F(MetroPanelTest, ATileIsItsPaneWithTheImageBottomLeftAndTheTextsAtTheirPlaces) {
  test::WorkDir dir;
  test::writeFile(dir.file("red.bmp"), solidBmp(16, 16, 255, 0, 0));
  test::RecordedAlerts alerts;
  struct Case {
    const char* captionAt;
    const char* subText;
    bool captionOnTop;
  };
  for (Case c : {Case{"TOPRIGHT", "Revisar; desde Varnelo", true}, Case{"BOTTOMRIGHT", "", false}}) {
    kit::TileSpec spec;
    spec.large = true;
    spec.caption = "Compras";
    spec.paneColour = 5150744;
    spec.textColour = 16777215;
    spec.imageFile = "RED.BMP";  // found without regard to case
    spec.imageAlign = "BOTTOMLEFT";
    spec.imageWidth = spec.imageHeight = 48;
    spec.captionAlign = c.captionAt;
    spec.subText = c.subText;
    spec.subTextAlign = "MIDDLERIGHT";
    auto* tile = new kit::MetroButton(panel_, spec, 1, panel_->font(), panel_->font());
    tile->setGeometry(0, 0, 228, 110);
    ASSERT_FALSE(tile->image().isNull());
    EXPECT_EQ(tile->imageRect(), QRect(8, 110 - 8 - 48, 48, 48));  // stretched to the size given
    EXPECT_EQ(tile->subTextLines(), *c.subText ? QStringList({"Revisar", " desde Varnelo"}) : QStringList());
    QImage shot = tile->grab().toImage();
    EXPECT_EQ(shot.pixelColor(2, 2), QColor(24, 152, 78));
    EXPECT_EQ(shot.pixelColor(8 + 24, 110 - 8 - 24), QColor(255, 0, 0));
    EXPECT_EQ(shot.pixelColor(8 + 50, 110 - 8 - 24), QColor(24, 152, 78));  // nothing beside the image
    // White caption pixels only in the right half, on top or at the bottom as asked.
    auto whiteIn = [&](QRect area) {
      int n = 0;
      for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) n += shot.pixelColor(x, y) == QColor(255, 255, 255);
      return n;
    };
    EXPECT_EQ(whiteIn(QRect(0, 0, 114, 30)), 0);
    EXPECT_EQ(whiteIn(QRect(114, 0, 114, 30)) > 0, c.captionOnTop);
    EXPECT_EQ(whiteIn(QRect(114, 80, 114, 30)) > 0, !c.captionOnTop);
    delete tile;
  }
  EXPECT_TRUE(alerts.alerts.empty());
}

TEST(Alignment, WordsAreMatchedByTheirParts) {
  const Qt::Alignment topRight = Qt::AlignTop | Qt::AlignRight;
  struct Case {
    const char* words;
    Qt::Alignment expected;
  };
  for (Case c : {Case{"TOPRIGHT", topRight}, Case{"BOTTOMLEFT", Qt::AlignBottom | Qt::AlignLeft},
                 Case{"MIDDLERIGHT", Qt::AlignVCenter | Qt::AlignRight},
                 Case{"bottomcenter", Qt::AlignBottom | Qt::AlignHCenter}, Case{"BOT", Qt::AlignBottom | Qt::AlignRight},
                 Case{"LEFT", Qt::AlignTop | Qt::AlignLeft}, Case{"", topRight}, Case{"NONSENSE", topRight}}) {
    EXPECT_EQ(kit::alignmentOf(c.words, topRight), c.expected) << c.words;
  }
}

}  // namespace
}  // namespace rukal
