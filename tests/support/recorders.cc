#include "support/recorders.h"

#include "runtime/settings.h"

namespace rukal::test {

ScriptedErrors::ScriptedErrors(std::deque<ErrorChoice> answers)
    : answers_(std::move(answers)), previous_(setErrorHandler(this)) {}
ScriptedErrors::~ScriptedErrors() { setErrorHandler(previous_); }

ErrorChoice ScriptedErrors::handle(const RuntimeError& error, const std::vector<std::string>& calls) {
  errors.push_back(error);
  chains.push_back(calls);
  if (!answers_.empty()) {
    ErrorChoice c = answers_.front();
    answers_.pop_front();
    return c;
  }
  return hasAlways_ ? always_ : ErrorChoice::Quit;
}

RecordedAlerts::RecordedAlerts() : previous_(setAlertPort(this)) {}
RecordedAlerts::~RecordedAlerts() { setAlertPort(previous_); }
void RecordedAlerts::alert(const std::string& text, const std::string& title) { alerts.push_back({text, title}); }

RecordedDesktop::RecordedDesktop() : previous_(setDesktopPort(this)) {}
RecordedDesktop::~RecordedDesktop() { setDesktopPort(previous_); }
void RecordedDesktop::open(const std::string& target) { opened.push_back(target); }
OpenResult RecordedDesktop::openDocument(const std::string& path) {
  opened.push_back(path);
  return answer;
}

CountingClock::CountingClock() : previous_(setClock(this)) {}
CountingClock::~CountingClock() { setClock(previous_); }
void CountingClock::pause(double seconds) {
  ++pauses;
  total += seconds;
}

void startupSettings() {
  resetSettings();
  SET(kSetDateFormat, std::string("dd/mm/yy"));
  SET(kSetDeleted, true);
  SETCENTURY(std::string("on"));
  SET(kSetSoftSeek, false);
}

}  // namespace rukal::test
