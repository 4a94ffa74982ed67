// The half-second pause of the record helpers (INKEY(0.5) in the original), as a port
// so that tests need not wait. The pause processes no window events.
#pragma once

namespace rukal {

class Clock {
 public:
  virtual ~Clock() = default;
  // Waits for the given number of seconds without handling any event.
  virtual void pause(double seconds) = 0;
};

// The clock in force; the real one sleeps.
Clock& clock();

// Installs a clock; null restores the real one. Answers the one it replaces.
Clock* setClock(Clock* clock);

}  // namespace rukal
