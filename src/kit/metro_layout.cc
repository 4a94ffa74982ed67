#include "kit/metro_layout.h"

#include <algorithm>
#include <map>

namespace rukal::kit {

int metroRows(int screenHeight) { return std::max(1, screenHeight / (kDefaultTileSize + kTileGap) - 1); }

MetroLayout layoutTiles(const std::vector<TileCell>& tiles, int rows, const MetroSettings& settings,
                        int screenWidth) {
  MetroLayout layout;
  layout.tiles.resize(tiles.size());
  rows = std::max(1, rows);
  const int pitch = settings.tileSize + kTileGap;
  const int largeWidth = 2 * settings.tileSize + kTileGap;

  // The tiles of each group in the order they were added; groups in increasing number.
  std::map<int, std::vector<size_t>> groups;
  for (size_t i = 0; i < tiles.size(); ++i) groups[tiles[i].group].push_back(i);

  int start = settings.margin;
  int lastStart = start, lastRight = start;
  bool first = true;
  for (const auto& [number, members] : groups) {
    if (!first) start = lastRight + kGroupGap;
    first = false;
    int cells = 0;
    for (size_t i : members) cells += tiles[i].large ? 2 : 1;
    const int columns = (cells + rows - 1) / rows;  // C: the last cell a row may use
    int row = 0, cell = 0, right = start;
    for (size_t i : members) {
      const int span = tiles[i].large ? 2 : 1;
      if (cell > 0 && cell + span - 1 > columns) {
        ++row;
        cell = 0;
      }
      QRect rect(start + cell * pitch, settings.top + row * pitch, tiles[i].large ? largeWidth : settings.tileSize,
                 settings.tileSize);
      layout.tiles[i] = rect;
      right = std::max(right, rect.x() + rect.width());
      cell += span;
    }
    lastStart = start;
    lastRight = right;
  }
  if (!groups.empty()) {
    layout.slideRange = std::max({lastRight + kGroupGap - screenWidth, lastStart - settings.margin, 0});
  }
  return layout;
}

}  // namespace rukal::kit
