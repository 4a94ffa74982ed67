#include "runtime/clock.h"

#include <chrono>
#include <thread>

namespace rukal {
namespace {
class SleepingClock : public Clock {
 public:
  void pause(double seconds) override {
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  }
};
SleepingClock sleepingClock;
Clock* current = &sleepingClock;
}  // namespace

Clock& clock() { return *current; }

Clock* setClock(Clock* c) {
  Clock* old = current == &sleepingClock ? nullptr : current;
  current = c ? c : &sleepingClock;
  return old;
}

}  // namespace rukal
