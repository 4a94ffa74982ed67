// A tile of the tile panel (TMetroBtn): a coloured square or double square with an
// image, a caption and a sub-text, whose action runs on a left click that stays on
// the tile and hardly moves.
#pragma once

#include <QFont>
#include <QImage>
#include <QPoint>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace rukal::kit {

// What the program gives a tile (AddButton); texts in code page 437.
struct TileSpec {
  bool large = false;
  std::optional<int> group;  // none: the panel's current group
  std::string caption;
  std::function<void()> action;
  uint32_t textColour = 16777215;
  uint32_t paneColour = 0;
  std::string imageFile;  // in the working folder; none when empty
  std::string captionAlign;
  std::string imageAlign;
  int imageWidth = 0;  // 0: the image's own size
  int imageHeight = 0;
  std::string subText;  // ";" starts a new line
  std::string subTextAlign;
};

// How far the pointer may move between the press and the release of a click.
inline constexpr int kClickSlack = 5;
// The margin inside a tile that its caption, sub-text and image keep.
inline constexpr int kTileMargin = 8;

class MetroButton : public QWidget {
  Q_OBJECT

 public:
  // A tile on the panel, with the panel's caption and sub-text fonts; its image is
  // read here.
  MetroButton(QWidget* panel, const TileSpec& spec, int group, const QFont& captionFont, const QFont& subTextFont);
  ~MetroButton() override;

  // What the tile was made with.
  const TileSpec& spec() const { return spec_; }
  // The group it was put in.
  int group() const { return group_; }
  // The image as read (null when there was none or it could not be read).
  const QImage& image() const { return image_; }
  // Where the caption, the sub-text block and the image are drawn, in the tile.
  Qt::Alignment captionAlignment() const;
  Qt::Alignment subTextAlignment() const;
  Qt::Alignment imageAlignment() const;
  // The sub-text's lines: each ";" ends a line, the text after it kept as it stands.
  QStringList subTextLines() const;
  // The rectangle the image is drawn in.
  QRect imageRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  TileSpec spec_;
  int group_;
  QFont captionFont_;
  QFont subTextFont_;
  QImage image_;
  bool pressed_ = false;
  bool moved_ = false;
  QPoint pressAt_;
};

}  // namespace rukal::kit
