// The tile panel (TMetroPanel): the client control of a window, a pane with a large
// painted title and groups of tiles that slide sideways together with every other
// child (the company labels), under the wheel or a drag on the pane.
#pragma once

#include <QFont>
#include <QPoint>
#include <QWidget>
#include <cstdint>
#include <string>
#include <vector>

#include "kit/metro_button.h"
#include "kit/metro_layout.h"

namespace rukal::kit {

// The scroll strip along the panel's bottom edge: its height and colours.
inline constexpr int kStripHeight = 20;
inline constexpr uint32_t kStripColour = 12480108;
inline constexpr uint32_t kThumbColour = 15111828;

class MetroPanel : public QWidget {
  Q_OBJECT

 public:
  // A hidden panel filling the window's client area, with the title (code page 437),
  // its text colour and the pane colour; its row count is fixed here from the screen.
  MetroPanel(QWidget* window, const std::string& title, uint32_t textColour, uint32_t paneColour);
  ~MetroPanel() override;

  // The layout settings; set them before the first tile is added.
  MetroSettings& settings() { return settings_; }
  // lDesignMode: off, a right click on a tile does nothing (nothing else is offered).
  bool designMode = false;

  // AddButton: a tile in its group (the current group when none is given, a higher
  // number raising the group count); laid out at Show.
  MetroButton* addButton(const TileSpec& spec);
  // Show(): lays the tiles out at the current slide offset and shows the panel.
  void Show();
  // MouseWheel(keys, turn amount, x, y): slides by a third of the turn amount.
  void MouseWheel(int keys, int delta, int x, int y);
  // Slides every child by dx within the slide range (0 down to -slideRange()).
  void slideBy(int dx);

  // The row count fixed at creation (nMetroRows).
  int rows() const { return rows_; }
  // The slide offset: 0 at the start, down to -slideRange().
  int offset() const { return offset_; }
  // How far the tiles can slide left, as laid out at Show.
  int slideRange() const { return layout_.slideRange; }
  // The tiles in the order they were added.
  const std::vector<MetroButton*>& tiles() const { return tiles_; }
  // The title (code page 437) and the colours the panel was made with.
  const std::string& title() const { return title_; }
  uint32_t textColour() const { return textColour_; }
  uint32_t paneColour() const { return paneColour_; }
  // The title's font ("Segoe UI Light", 52 pixels).
  const QFont& titleFont() const { return titleFont_; }
  // Where the title is painted; it does not slide.
  QRect titleRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void paintStrip(QPainter& painter);

  std::string title_;
  uint32_t textColour_;
  uint32_t paneColour_;
  MetroSettings settings_;
  int rows_;
  int groups_ = 1;
  QFont titleFont_, captionFont_, subTextFont_;
  std::vector<MetroButton*> tiles_;
  MetroLayout layout_;
  int offset_ = 0;
  bool dragging_ = false;
  int dragX_ = 0;
};

}  // namespace rukal::kit
