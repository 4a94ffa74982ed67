#include "kit/bar.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>

#include "kit/application.h"
#include "kit/qt_text.h"
#include "kit/resources.h"

namespace rukal::kit {
namespace {

// The picture with every pixel of its top-left pixel's colour transparent.
QImage transparentPicture(const std::string& name) {
  QImage image = resourceImage(name);
  if (image.isNull()) return image;
  image = image.convertToFormat(QImage::Format_ARGB32);
  const QRgb key = image.pixel(0, 0) | 0xFF000000u;
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x)
      if ((line[x] | 0xFF000000u) == key) line[x] = 0;
  }
  return image;
}

// A plain tooltip: the title in bold above the text when there is one, at most 300 wide.
QString tooltip(const std::string& title, const std::string& text) {
  QString body = toQt(text).toHtmlEscaped();
  if (title.empty()) return body;
  return QStringLiteral("<table width=\"300\"><tr><td><b>%1</b></td></tr><tr><td>%2</td></tr></table>")
      .arg(toQt(title).toHtmlEscaped(), body);
}

}  // namespace

BtnBmp::BtnBmp(QWidget* bar, const std::string& pictureName, const std::string& prompt,
               const std::string& tipTitle, const std::string& tipText, std::function<void()> action)
    : QAbstractButton(bar), picture_(transparentPicture(pictureName)), action_(std::move(action)) {
  setText(toQt(prompt));
  setToolTip(tooltip(tipTitle, tipText));
  setFocusPolicy(Qt::NoFocus);
  connect(this, &QAbstractButton::clicked, this, [this] { act(); });
}

BtnBmp::~BtnBmp() = default;

void BtnBmp::act() {
  if (busy_ || !action_) return;
  busy_ = true;
  // The button may go with its window while the action runs (the close button).
  QPointer<BtnBmp> self(this);
  std::function<void()> action = action_;
  runAction(action);
  if (self) busy_ = false;
}

QSize BtnBmp::sizeHint() const { return QSize(56, 64); }

void BtnBmp::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (isDown() || underMouse()) {
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
  }
  QFontMetrics metrics(font());
  const int gap = picture_.isNull() ? 0 : 2;
  const int pictureHeight = picture_.isNull() ? 0 : picture_.height();
  const int block = pictureHeight + gap + metrics.height();
  int top = (height() - block) / 2 + (isDown() ? 1 : 0);
  if (!picture_.isNull()) {
    painter.drawImage(QPoint((width() - picture_.width()) / 2, top), picture_);
    top += pictureHeight + gap;
  }
  painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
  painter.drawText(QRect(0, top, width(), metrics.height()), Qt::AlignHCenter | Qt::AlignTop, text());
}

Bar::Bar(QWidget* window, int buttonWidth, int buttonHeight)
    : QWidget(window), buttonWidth_(buttonWidth), buttonHeight_(buttonHeight) {
  setObjectName("buttonBar");
  setGeometry(0, 0, window->width(), buttonHeight_);
  window->installEventFilter(this);
  raise();
}

Bar::~Bar() = default;

BtnBmp* Bar::addButton(const std::string& pictureName, const std::string& prompt, const std::string& tipTitle,
                       const std::string& tipText, std::function<void()> action) {
  auto* button = new BtnBmp(this, pictureName, prompt, tipTitle, tipText, std::move(action));
  button->setGeometry(buttons_ * buttonWidth_, 0, buttonWidth_, buttonHeight_);
  button->show();
  ++buttons_;
  return button;
}

bool Bar::eventFilter(QObject* watched, QEvent* event) {
  // Docked at the top: the bar follows the window's width.
  if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(0, 0, parentWidget()->width(), buttonHeight_);
  return QWidget::eventFilter(watched, event);
}

void Bar::paintEvent(QPaintEvent*) {
  // The gradient look, with a 3-D edge under it.
  QPainter painter(this);
  QLinearGradient shade(0, 0, 0, height());
  shade.setColorAt(0, QColor(0xFF, 0xFF, 0xFF));
  shade.setColorAt(0.5, QColor(0xE3, 0xEF, 0xFF));
  shade.setColorAt(1, QColor(0xC7, 0xDA, 0xF3));
  painter.fillRect(rect(), shade);
  painter.setPen(palette().color(QPalette::Light));
  painter.drawLine(0, 0, width(), 0);
  painter.setPen(palette().color(QPalette::Dark));
  painter.drawLine(0, height() - 1, width(), height() - 1);
}

}  // namespace rukal::kit
