#include "kit/busy.h"

#include <QApplication>
#include <QPointer>
#include <vector>

#include "kit/application.h"

namespace rukal::kit {
namespace {

int busyDepth = 0;
int processingDepth = 0;
std::vector<QPointer<QWidget>> waitingCloses;

// Drops the user's input that reaches a window while long work processes events.
class HeldInput : public QObject {
 public:
  HeldInput() { QCoreApplication::instance()->installEventFilter(this); }
  ~HeldInput() override { QCoreApplication::instance()->removeEventFilter(this); }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
      case QEvent::Wheel:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::Shortcut:
      case QEvent::ShortcutOverride:
      case QEvent::ContextMenu:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
      case QEvent::TabletPress:
      case QEvent::TabletRelease:
        return true;
      default:
        return false;
    }
  }
};

}  // namespace

BusyIndicator::BusyIndicator() : previous_(setBusyPort(this)) {}

BusyIndicator::~BusyIndicator() { setBusyPort(previous_); }

void BusyIndicator::begin() {
  if (busyDepth++ == 0 && qApp) QApplication::setOverrideCursor(Qt::WaitCursor);
  // The pointer and whatever waits to be painted show at once. A kept end of the
  // program is thrown at the next goingOn, when the work can unwind.
  processBusyEvents(false);
}

void BusyIndicator::goingOn() {
  processBusyEvents(false);
  rethrowPendingEnd();
}

void BusyIndicator::end() {
  if (busyDepth == 0) return;
  if (--busyDepth == 0) {
    if (qApp) QApplication::restoreOverrideCursor();
    if (!actionRunning()) releaseDeferredCloses();
  }
}

BusyScope::BusyScope(Qt::CursorShape shape) {
  ++busyDepth;
  QApplication::setOverrideCursor(shape);
}

BusyScope::~BusyScope() {
  QApplication::restoreOverrideCursor();
  if (--busyDepth == 0 && !actionRunning()) releaseDeferredCloses();
}

NormalPointer::NormalPointer() {
  if (busyDepth > 0 && qApp) {
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    pushed_ = true;
  }
}

NormalPointer::~NormalPointer() {
  if (pushed_) QApplication::restoreOverrideCursor();
}

void processBusyEvents(bool userInput) {
  if (!QCoreApplication::instance()) return;
  struct Mark {
    Mark() { ++processingDepth; }
    ~Mark() { --processingDepth; }
  } mark;
  if (userInput) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  } else {
    HeldInput held;
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }
}

bool busyProcessing() { return processingDepth > 0; }

bool busy() { return busyDepth > 0; }

void closeLater(QWidget* window) {
  for (const auto& w : waitingCloses)
    if (w == window) return;
  waitingCloses.emplace_back(window);
}

void releaseDeferredCloses() {
  std::vector<QPointer<QWidget>> closes;
  closes.swap(waitingCloses);
  for (const QPointer<QWidget>& w : closes) {
    if (!w) continue;
    // After the events already waiting, as the close would have come on its own.
    QMetaObject::invokeMethod(
        w, [w] { if (w) w->close(); }, Qt::QueuedConnection);
  }
}

}  // namespace rukal::kit
