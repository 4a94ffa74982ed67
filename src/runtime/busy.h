// Long work on the program's one thread (an import, a posting, a printed report's
// production) tells the user interface now and then that it goes on, so that the
// interface can show its busy pointer and repaint its windows while the user's input
// waits until the work returns. The interface installs the port; without one (tools,
// tests of the lower layers) the work runs as it is.
#pragma once

#include <chrono>

namespace rukal {

class BusyPort {
 public:
  virtual ~BusyPort() = default;
  // Long work begins; begins may nest.
  virtual void begin() = 0;
  // The work goes on: a chance to repaint. May end the program (ProgramEnd) when the
  // user chose so meanwhile.
  virtual void goingOn() = 0;
  // The work begun last has ended.
  virtual void end() = 0;
};

// Installs the port; null removes it. Answers the one it replaces.
BusyPort* setBusyPort(BusyPort* port);

// A stretch of long work, for its lifetime: step() once for each unit of the work (a
// row) passes it on to the port at most every few hundredths of a second.
class LongWork {
 public:
  LongWork();
  ~LongWork();
  LongWork(const LongWork&) = delete;
  LongWork& operator=(const LongWork&) = delete;

  void step();

 private:
  BusyPort* port_;
  std::chrono::steady_clock::time_point next_;
};

}  // namespace rukal
