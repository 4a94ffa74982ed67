// The kit's application object and its message loop. The program's end unwinds as a
// C++ exception (ProgramEnd), which must not cross Qt's event dispatch: the
// application stops it at the dispatch, leaves every running loop and lets it go on
// from the point where the kit's own code waited on a loop.
#pragma once

#include <QApplication>
#include <functional>
#include <optional>

#include "runtime/program.h"

namespace rukal::kit {

class Application : public QApplication {
  Q_OBJECT

 public:
  Application(int& argc, char** argv);
  ~Application() override;

  // Dispatches an event; a ProgramEnd thrown by the program's code in it is kept and
  // every running event loop is told to return.
  bool notify(QObject* receiver, QEvent* event) override;

  // The application object, or null when none exists or it is not the kit's.
  static Application* instance();
};

// Runs one of the program's actions from a Qt callback (a tile, a button, a key):
// a ProgramEnd it raises is kept and every running loop is told to return, so that
// the end never unwinds through Qt's own frames. Every callback of the kit into the
// program goes through here; the application's dispatch is only the last net.
// While long work processes events (kit/busy), no action starts: input that reached a
// window then is not the user's next step yet. When the outermost action returns, the
// windows whose close waited during it close.
void runAction(const std::function<void()>& action);

// True while an action runs.
bool actionRunning();

// Throws the kept ProgramEnd, if any (kit code calls it after every loop it ran).
void rethrowPendingEnd();

// True while a ProgramEnd is kept.
bool programEndPending();

// Runs the message loop with `appWindow` as the program's application window: the
// loop turns until that window is destroyed. The runtime learns that the loop runs
// (Retry is offered for real only then). A ProgramEnd raised inside it leaves the loop
// and is thrown from here.
void runMessageLoop(QWidget* appWindow);

}  // namespace rukal::kit
