#include "kit/application.h"

#include <QPointer>
#include <QWidget>

#include "kit/busy.h"
#include "runtime/error.h"

namespace rukal::kit {
namespace {

std::optional<ProgramEnd> pendingEnd;
int actionDepth = 0;

// Keeps the first end and leaves every running loop.
void keepEnd(const ProgramEnd& end) {
  if (!pendingEnd) pendingEnd = end;
  QCoreApplication::exit(end.exitCode);
}

// Marks the loop as running for the runtime for the life of the object.
struct LoopMark {
  LoopMark() { setMessageLoopRunning(true); }
  ~LoopMark() { setMessageLoopRunning(false); }
};

}  // namespace

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
  // The loop ends with the application window only, never with a closed dialog.
  setQuitOnLastWindowClosed(false);
}

Application::~Application() = default;

bool Application::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const ProgramEnd& end) {
    keepEnd(end);
    return true;
  }
}

void runAction(const std::function<void()>& action) {
  if (busyProcessing()) return;
  struct Depth {
    Depth() { ++actionDepth; }
    ~Depth() {
      if (--actionDepth == 0 && !busy()) releaseDeferredCloses();
    }
  } depth;
  try {
    action();
  } catch (const ProgramEnd& end) {
    keepEnd(end);
  }
}

bool actionRunning() { return actionDepth > 0; }

Application* Application::instance() { return qobject_cast<Application*>(QCoreApplication::instance()); }

void rethrowPendingEnd() {
  if (!pendingEnd) return;
  ProgramEnd end = *pendingEnd;
  pendingEnd.reset();
  throw end;
}

bool programEndPending() { return pendingEnd.has_value(); }

void runMessageLoop(QWidget* appWindow) {
  QPointer<QWidget> window(appWindow);
  if (window) {
    QObject::connect(window, &QObject::destroyed, qApp, [] { QCoreApplication::exit(0); });
    LoopMark mark;
    QApplication::exec();
  }
  rethrowPendingEnd();
}

}  // namespace rukal::kit
