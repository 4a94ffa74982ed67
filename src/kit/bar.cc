#include "kit/bar.h"

#include <QEvent>
#include <QGridLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QStyle>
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

}  // namespace

TipWindow::TipWindow(QWidget* owner, const QString& title, const QString& text)
    : QFrame(owner, Qt::ToolTip | Qt::BypassGraphicsProxyWidget) {
  setObjectName("tip");
  setFrameStyle(QFrame::Box | QFrame::Plain);
  setForegroundRole(QPalette::ToolTipText);
  setBackgroundRole(QPalette::ToolTipBase);
  setAutoFillBackground(true);
  setMaximumWidth(300);
  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(4, 3, 4, 3);
  layout->setHorizontalSpacing(4);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  if (!title.isEmpty()) {
    icon_ = new QLabel(this);
    icon_->setObjectName("tipIcon");
    icon_->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation, nullptr, this).pixmap(16, 16));
    title_ = new QLabel(title, this);
    title_->setObjectName("tipTitle");
    title_->setTextFormat(Qt::PlainText);
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    layout->addWidget(icon_, 0, 0);
    layout->addWidget(title_, 0, 1);
  }
  text_ = new QLabel(text, this);
  text_->setObjectName("tipText");
  text_->setTextFormat(Qt::PlainText);
  text_->setWordWrap(true);
  text_->setMaximumWidth(300 - 10);
  layout->addWidget(text_, title.isEmpty() ? 0 : 1, 0, 1, 2);
}

TipWindow::~TipWindow() = default;

BtnBmp::BtnBmp(QWidget* bar, const std::string& pictureName, const std::string& prompt,
               const std::string& tipTitle, const std::string& tipText, std::function<void()> action)
    : QAbstractButton(bar), tipTitle_(tipTitle), tipText_(tipText), picture_(transparentPicture(pictureName)),
      action_(std::move(action)) {
  setText(toQt(prompt));
  setToolTip(toQt(tipText));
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

TipWindow* BtnBmp::tip() const { return tip_ && tip_->isVisible() ? tip_.data() : nullptr; }

void BtnBmp::hideTip() {
  if (tip_) tip_->hide();
}

bool BtnBmp::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::ToolTip: {
      if (tipText_.empty() && tipTitle_.empty()) return true;
      if (!tip_) tip_ = new TipWindow(this, toQt(tipTitle_), toQt(tipText_));
      // Below and right of the pointer, as the system's tooltips stand.
      tip_->move(static_cast<QHelpEvent*>(event)->globalPos() + QPoint(2, 16));
      tip_->show();
      tip_->raise();
      return true;
    }
    case QEvent::Leave:
    case QEvent::MouseButtonPress:
    case QEvent::Hide:
    case QEvent::WindowDeactivate:
      hideTip();
      break;
    default:
      break;
  }
  return QAbstractButton::event(event);
}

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
