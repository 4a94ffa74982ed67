#include "kit/metro_button.h"

#include <QMouseEvent>
#include <QPainter>
#include <cstdlib>

#include "kit/alignment.h"
#include "kit/application.h"
#include "kit/colour.h"
#include "kit/image_file.h"
#include "kit/qt_text.h"

namespace rukal::kit {

MetroButton::MetroButton(QWidget* panel, const TileSpec& spec, int group, const QFont& captionFont,
                         const QFont& subTextFont)
    : QWidget(panel), spec_(spec), group_(group), captionFont_(captionFont), subTextFont_(subTextFont) {
  if (!spec_.imageFile.empty()) image_ = loadImageFile(spec_.imageFile);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

MetroButton::~MetroButton() = default;

Qt::Alignment MetroButton::captionAlignment() const {
  return alignmentOf(spec_.captionAlign, Qt::AlignTop | Qt::AlignRight);
}

Qt::Alignment MetroButton::subTextAlignment() const {
  return alignmentOf(spec_.subTextAlign, Qt::AlignVCenter | Qt::AlignRight);
}

Qt::Alignment MetroButton::imageAlignment() const {
  return alignmentOf(spec_.imageAlign, Qt::AlignBottom | Qt::AlignLeft);
}

QStringList MetroButton::subTextLines() const {
  if (spec_.subText.empty()) return {};
  return toQt(spec_.subText).split(QLatin1Char(';'));
}

QRect MetroButton::imageRect() const {
  if (image_.isNull()) return QRect();
  QSize size(spec_.imageWidth > 0 ? spec_.imageWidth : image_.width(),
             spec_.imageHeight > 0 ? spec_.imageHeight : image_.height());
  QRect inner = rect().adjusted(kTileMargin, kTileMargin, -kTileMargin, -kTileMargin);
  Qt::Alignment align = imageAlignment();
  int x = inner.left(), y = inner.top();
  if (align & Qt::AlignRight) x = inner.right() + 1 - size.width();
  else if (align & Qt::AlignHCenter) x = inner.left() + (inner.width() - size.width()) / 2;
  if (align & Qt::AlignBottom) y = inner.bottom() + 1 - size.height();
  else if (align & Qt::AlignVCenter) y = inner.top() + (inner.height() - size.height()) / 2;
  return QRect(QPoint(x, y), size);
}

void MetroButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), fromColorRef(spec_.paneColour));
  if (!image_.isNull()) {
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(imageRect(), image_);
  }
  QRect inner = rect().adjusted(kTileMargin, kTileMargin, -kTileMargin, -kTileMargin);
  painter.setPen(fromColorRef(spec_.textColour));
  painter.setFont(captionFont_);
  painter.drawText(inner, static_cast<int>(captionAlignment() | Qt::TextSingleLine), toQt(spec_.caption));
  QStringList lines = subTextLines();
  if (!lines.isEmpty()) {
    painter.setFont(subTextFont_);
    // Right-aligned lines, the block centred vertically (or where its alignment says).
    Qt::Alignment align = Qt::AlignRight | (subTextAlignment() & Qt::AlignVertical_Mask);
    painter.drawText(inner, static_cast<int>(align), lines.join(QLatin1Char('\n')));
  }
}

void MetroButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    event->accept();  // a right click on a tile does nothing
    return;
  }
  pressed_ = true;
  moved_ = false;
  pressAt_ = event->position().toPoint();
  event->accept();
}

void MetroButton::mouseMoveEvent(QMouseEvent* event) {
  if (!pressed_) return;
  QPoint delta = event->position().toPoint() - pressAt_;
  if (std::abs(delta.x()) > kClickSlack || std::abs(delta.y()) > kClickSlack) moved_ = true;
  event->accept();
}

void MetroButton::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !pressed_) return;
  pressed_ = false;
  QPoint at = event->position().toPoint();
  QPoint delta = at - pressAt_;
  if (std::abs(delta.x()) > kClickSlack || std::abs(delta.y()) > kClickSlack) moved_ = true;
  event->accept();
  if (moved_ || !rect().contains(at) || !spec_.action) return;
  std::function<void()> action = spec_.action;  // the action may take the tile away
  runAction(action);
}

}  // namespace rukal::kit
