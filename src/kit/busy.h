// The kit's side of long work on the one thread (BusyPort): while an import, a posting
// or a report's production holds the program, the busy pointer shows and the windows
// keep painting. The user's input stays held: it waits in the window system's queue
// until the work returns, input that reaches a window meanwhile is dropped, no action
// of the kit starts, and a window asked to close closes only once the action that ran
// the work has returned (as a close message waits in the queue behind it).
#pragma once

#include <QCursor>
#include <QWidget>

#include "runtime/busy.h"

namespace rukal::kit {

// The busy port of the program: the wait pointer from the first begin to the last end,
// the windows repainted at each begin and while the work goes on.
class BusyIndicator : public BusyPort {
 public:
  // Installs itself as the busy port while it lives.
  BusyIndicator();
  ~BusyIndicator() override;
  BusyIndicator(const BusyIndicator&) = delete;
  BusyIndicator& operator=(const BusyIndicator&) = delete;

  void begin() override;
  void goingOn() override;
  void end() override;

 private:
  BusyPort* previous_;
};

// The kit's own long work (a report's production), for its lifetime: the pointer of
// the given shape over every window.
class BusyScope {
 public:
  explicit BusyScope(Qt::CursorShape shape);
  ~BusyScope();
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;
};

// While a box asks the user something in the middle of long work, the normal pointer.
class NormalPointer {
 public:
  NormalPointer();
  ~NormalPointer();
  NormalPointer(const NormalPointer&) = delete;
  NormalPointer& operator=(const NormalPointer&) = delete;

 private:
  bool pushed_ = false;
};

// Processes the events that wait: paints, the window system's own events, timers.
// Without `userInput`, the user's input stays queued (and input sent to a window
// anyway is dropped); with it, the input goes where Qt sends it (a modal dialog of the
// work's own takes it, the other windows are blocked).
void processBusyEvents(bool userInput);

// True while long work processes events: no action starts and closes wait.
bool busyProcessing();

// True from a begin of long work to its end.
bool busy();

// Closes the window once no action runs any more (a close asked for during long work).
void closeLater(QWidget* window);

// Closes the windows whose close waited; called when the outermost action returns.
void releaseDeferredCloses();

}  // namespace rukal::kit
