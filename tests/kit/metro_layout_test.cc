// The tile panel's layout: rows from the screen height, groups folded into rows, the
// slide range; the program's ten tiles as cells.
#include "kit/metro_layout.h"

#include <gtest/gtest.h>

QT_BEGIN_NAMESPACE
// Rectangles in failure messages as x, y, width, height.
inline void PrintTo(const QRect& r, std::ostream* os) {
  *os << "(" << r.x() << ", " << r.y() << ", " << r.width() << " x " << r.height() << ")";
}
QT_END_NAMESPACE

namespace rukal {
namespace {

// The program's tiles: large or small, and their groups.
std::vector<kit::TileCell> programTiles() {
  return {{true, 1},  {false, 1}, {false, 1}, {true, 2}, {true, 2},
          {true, 2},  {true, 3},  {true, 3},  {true, 3}, {true, 4}};
}

kit::MetroSettings programSettings() {
  kit::MetroSettings s;
  s.top = 250;
  s.margin = 100;
  s.tileSize = 110;
  s.sliderTop = 170;
  return s;
}

TEST(MetroLayout, RowsComeFromTheScreenHeightAndTheDefaultTileSize) {
  struct Case {
    int height, rows;
  };
  for (Case c : {Case{768, 4}, Case{800, 4}, Case{900, 5}, Case{1024, 6}, Case{1080, 6}, Case{1200, 7},
                 Case{600, 3}, Case{480, 2}, Case{200, 1}, Case{0, 1}}) {
    EXPECT_EQ(kit::metroRows(c.height), c.rows) << c.height;
  }
}

TEST(MetroLayout, TheProgramsTilesOnScreensOfFourRowsAndMore) {
  const std::vector<QRect> expected = {
      {100, 250, 228, 110}, {100, 368, 110, 110}, {218, 368, 110, 110}, {360, 250, 228, 110},
      {360, 368, 228, 110}, {360, 486, 228, 110}, {620, 250, 228, 110}, {620, 368, 228, 110},
      {620, 486, 228, 110}, {880, 250, 228, 110}};
  for (int rows : {4, 5, 6, 7}) {
    for (int width : {360, 1024, 1366, 1920}) {
      kit::MetroLayout layout = kit::layoutTiles(programTiles(), rows, programSettings(), width);
      EXPECT_EQ(layout.tiles, expected) << rows << " rows";
      EXPECT_EQ(layout.slideRange, 780) << width;  // until the last group stands at x 100
    }
  }
  // A screen too narrow for the tiles slides them until the last one is in view.
  EXPECT_EQ(kit::layoutTiles(programTiles(), 4, programSettings(), 300).slideRange, 1108 + 32 - 300);
}

TEST(MetroLayout, FewerRowsFoldTheGroupsOtherwise) {
  kit::MetroLayout three = kit::layoutTiles(programTiles(), 3, programSettings(), 1024);
  EXPECT_EQ(three.tiles[1], QRect(336, 250, 110, 110));  // "WEB" beside "Empresa"
  EXPECT_EQ(three.tiles[2], QRect(100, 368, 110, 110));  // "Salir" below
  EXPECT_EQ(three.tiles[3].x(), 478);
  EXPECT_EQ(three.tiles[5], QRect(478, 486, 228, 110));  // the third row, cut off on a 600 screen
  EXPECT_EQ(three.tiles[6].x(), 738);
  EXPECT_EQ(three.tiles[9].x(), 998);
  EXPECT_EQ(three.slideRange, 898);

  kit::MetroLayout two = kit::layoutTiles(programTiles(), 2, programSettings(), 1024);
  EXPECT_EQ(two.tiles[1], QRect(336, 250, 110, 110));
  EXPECT_EQ(two.tiles[3], QRect(478, 250, 228, 110));
  EXPECT_EQ(two.tiles[4], QRect(714, 250, 228, 110));  // side by side on the first row
  EXPECT_EQ(two.tiles[5], QRect(478, 368, 228, 110));  // the third below
}

TEST(MetroLayout, GroupsGoByNumberAndKeepTheirOrderWithin) {
  // Added out of group order: group 1's tile still comes first.
  std::vector<kit::TileCell> tiles = {{false, 2}, {false, 1}, {false, 2}};
  kit::MetroLayout layout = kit::layoutTiles(tiles, 4, programSettings(), 1024);
  EXPECT_EQ(layout.tiles[1], QRect(100, 250, 110, 110));
  EXPECT_EQ(layout.tiles[0], QRect(242, 250, 110, 110));
  EXPECT_EQ(layout.tiles[2], QRect(360, 250, 110, 110));  // two cells fit one row of a group
  EXPECT_TRUE(kit::layoutTiles({}, 4, programSettings(), 1024).tiles.empty());
  EXPECT_EQ(kit::layoutTiles({}, 4, programSettings(), 1024).slideRange, 0);
}

}  // namespace
}  // namespace rukal
