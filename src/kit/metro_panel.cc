#include "kit/metro_panel.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPolygon>
#include <QWheelEvent>
#include <algorithm>

#include "kit/colour.h"
#include "kit/font.h"
#include "kit/qt_text.h"
#include "kit/screen.h"

namespace rukal::kit {
namespace {

constexpr const char* kPanelFace = "Segoe UI Light";

}  // namespace

MetroPanel::MetroPanel(QWidget* window, const std::string& title, uint32_t textColour, uint32_t paneColour)
    : QWidget(window),
      title_(title),
      textColour_(textColour),
      paneColour_(paneColour),
      rows_(metroRows(screenSize().height())),
      titleFont_(makeFont(kPanelFace, 52, false)),
      captionFont_(makeFont(kPanelFace, 20, true)),
      subTextFont_(makeFont(kPanelFace, 16, true)) {
  QPalette colours = palette();
  colours.setColor(QPalette::Window, fromColorRef(paneColour));
  colours.setColor(QPalette::WindowText, fromColorRef(textColour));
  setPalette(colours);
  setAutoFillBackground(true);
  if (window) setGeometry(window->rect());
  hide();
}

MetroPanel::~MetroPanel() = default;

MetroButton* MetroPanel::addButton(const TileSpec& spec) {
  int group = spec.group.value_or(groups_);
  groups_ = std::max(groups_, group);
  auto* tile = new MetroButton(this, spec, group, captionFont_, subTextFont_);
  tile->hide();
  tiles_.push_back(tile);
  return tile;
}

void MetroPanel::Show() {
  std::vector<TileCell> cells;
  for (MetroButton* tile : tiles_) cells.push_back({tile->spec().large, tile->group()});
  layout_ = layoutTiles(cells, rows_, settings_, fullScreenClient().width());
  offset_ = std::clamp(offset_, -layout_.slideRange, 0);
  for (size_t i = 0; i < tiles_.size(); ++i) {
    tiles_[i]->setGeometry(layout_.tiles[i].translated(offset_, 0));
    tiles_[i]->show();
  }
  show();
  update();
}

void MetroPanel::MouseWheel(int, int delta, int, int) { slideBy(delta / 3); }

void MetroPanel::slideBy(int dx) {
  int target = std::clamp(offset_ + dx, -layout_.slideRange, 0);
  int step = target - offset_;
  if (step == 0) return;
  offset_ = target;
  // Every child slides: the tiles and the labels put on the panel.
  for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) child->move(child->pos() + QPoint(step, 0));
  update();
}

QRect MetroPanel::titleRect() const {
  QFontMetrics metrics(titleFont_);
  int y = (settings_.tileSize - titleFont_.pixelSize()) / 2;
  return QRect(settings_.top, y, metrics.horizontalAdvance(toQt(title_)), titleFont_.pixelSize());
}

void MetroPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(fromColorRef(textColour_));
  painter.setFont(titleFont_);
  QRect title = titleRect();
  painter.drawText(QRect(title.topLeft(), QSize(title.width() + 4, title.height())),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, toQt(title_));
  if (layout_.slideRange > 0) paintStrip(painter);
}

void MetroPanel::paintStrip(QPainter& painter) {
  QRect strip(0, height() - kStripHeight, width(), kStripHeight);
  painter.fillRect(strip, fromColorRef(kStripColour));
  // The thumb: the visible share of the tiles' width, placed by the slide offset.
  QRect track = strip.adjusted(kStripHeight, 0, -kStripHeight, 0);
  int whole = width() + layout_.slideRange;
  int thumbWidth = std::max(kStripHeight, track.width() * width() / std::max(1, whole));
  thumbWidth = std::min(thumbWidth, track.width());
  int thumbX = track.left() + (track.width() - thumbWidth) * -offset_ / std::max(1, layout_.slideRange);
  painter.fillRect(QRect(thumbX, strip.top() + 4, thumbWidth, kStripHeight - 8), fromColorRef(kThumbColour));
  // An arrow at each end.
  painter.setPen(Qt::NoPen);
  painter.setBrush(fromColorRef(kThumbColour));
  int mid = strip.center().y();
  painter.drawPolygon(QPolygon({QPoint(6, mid), QPoint(14, mid - 6), QPoint(14, mid + 6)}));
  int r = strip.right();
  painter.drawPolygon(QPolygon({QPoint(r - 6, mid), QPoint(r - 14, mid - 6), QPoint(r - 14, mid + 6)}));
}

void MetroPanel::wheelEvent(QWheelEvent* event) {
  QPoint at = event->position().toPoint();
  MouseWheel(static_cast<int>(event->modifiers()), event->angleDelta().y(), at.x(), at.y());
  event->accept();
}

void MetroPanel::mousePressEvent(QMouseEvent* event) {
  // A drag that starts on the pane within the sliding band slides the tiles.
  if (event->button() == Qt::LeftButton && event->position().y() >= settings_.sliderTop) {
    dragging_ = true;
    dragX_ = event->position().toPoint().x();
  }
  event->accept();
}

void MetroPanel::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) return;
  int x = event->position().toPoint().x();
  slideBy(x - dragX_);
  dragX_ = x;
  event->accept();
}

void MetroPanel::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) dragging_ = false;
  event->accept();
}

}  // namespace rukal::kit
