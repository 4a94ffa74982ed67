#include "runtime/busy.h"

namespace rukal {
namespace {

BusyPort* current = nullptr;

// How often the port hears of work that goes on: often enough for windows to repaint
// smoothly, seldom enough to cost the work nothing worth measuring.
constexpr std::chrono::milliseconds kInterval(50);

}  // namespace

BusyPort* setBusyPort(BusyPort* port) {
  BusyPort* old = current;
  current = port;
  return old;
}

LongWork::LongWork() : port_(current), next_(std::chrono::steady_clock::now() + kInterval) {
  if (port_) port_->begin();
}

LongWork::~LongWork() {
  if (port_) port_->end();
}

void LongWork::step() {
  if (!port_) return;
  const auto now = std::chrono::steady_clock::now();
  if (now < next_) return;
  port_->goingOn();
  next_ = std::chrono::steady_clock::now() + kInterval;
}

}  // namespace rukal
