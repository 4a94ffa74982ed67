#include "kit/window.h"

#include <QCloseEvent>
#include <QPalette>
#include <QResizeEvent>
#include <QScreen>
#include <QWheelEvent>

#include "kit/application.h"
#include "kit/busy.h"

#include "kit/colour.h"
#include "kit/screen.h"
#include "kit/qt_text.h"

namespace rukal::kit {

Window::Window(const std::string& title, uint32_t textColour, uint32_t backColour)
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      text_(textColour),
      back_(backColour) {
  setAttribute(Qt::WA_DeleteOnClose);
  // A window without title text gets a blank caption: left empty, Qt would put the
  // program's name there.
  setWindowTitle(title.empty() ? QStringLiteral(" ") : toQt(title));
  QPalette colours = palette();
  colours.setColor(QPalette::Window, fromColorRef(backColour));
  colours.setColor(QPalette::WindowText, fromColorRef(textColour));
  setPalette(colours);
  setAutoFillBackground(true);
  setGeometry(kDefaultPlacement);
}

Window::~Window() = default;

void Window::End() { close(); }

void Window::Maximize() {
  showMaximized();
  if (windowManagerRunning()) return;
  if (QScreen* on = screen()) setGeometry(on->availableGeometry());
}

void Window::setClient(QWidget* control) {
  client_ = control;
  if (client_) client_->setGeometry(rect());
}

void Window::resizeEvent(QResizeEvent* event) {
  if (client_) client_->setGeometry(QRect(QPoint(0, 0), event->size()));
  QWidget::resizeEvent(event);
}

void Window::wheelEvent(QWheelEvent* event) {
  if (!bMouseWheel) {
    QWidget::wheelEvent(event);
    return;
  }
  QPoint at = event->position().toPoint();
  int keys = static_cast<int>(event->modifiers());
  int delta = event->angleDelta().y();
  runAction([&] { bMouseWheel(keys, delta, at.x(), at.y()); });
  event->accept();
}

void Window::closeEvent(QCloseEvent* event) {
  // While long work holds the program, a close waits until its action has returned.
  if (busyProcessing()) {
    event->ignore();
    closeLater(this);
    return;
  }
  // The close box, the system menu, Alt+F4 and End all close at once.
  event->accept();
}

}  // namespace rukal::kit
