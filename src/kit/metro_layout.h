// Where the tile panel puts its tiles: groups left to right, each group's cells
// folded into rows, and how far the tiles can slide sideways.
#pragma once

#include <QRect>
#include <vector>

namespace rukal::kit {

// The tile size a panel has before the program sets its own; the row count is
// fixed from it when the panel is made.
inline constexpr int kDefaultTileSize = 132;
// Pixels between two tiles, and between two groups.
inline constexpr int kTileGap = 8;
inline constexpr int kGroupGap = 32;

// The settings the layout follows (nMetroTop, nMetroMargin, nBtnSize, nSliderTop).
struct MetroSettings {
  int top = 250;       // y of the first tile row, and x of the title
  int margin = 100;    // x of the first group at slide offset 0
  int tileSize = kDefaultTileSize;  // height of every tile, width of a small one
  int sliderTop = 170;  // top of the band that slides sideways
};

// One tile as the layout sees it.
struct TileCell {
  bool large = false;  // two cells wide
  int group = 1;
};

struct MetroLayout {
  std::vector<QRect> tiles;  // in the order given, at slide offset 0
  int slideRange = 0;        // how far the tiles can slide left
};

// The panel's row count for a screen of that height: one per default tile and gap,
// less one; never below one, so that a tiny screen still gets a layout.
int metroRows(int screenHeight);

// Lays the tiles out for `rows` rows; `screenWidth` is the full-screen client width,
// which the slide range is measured against.
MetroLayout layoutTiles(const std::vector<TileCell>& tiles, int rows, const MetroSettings& settings,
                        int screenWidth);

}  // namespace rukal::kit
