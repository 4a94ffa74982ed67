// Recording doubles of the runtime's ports, installed by tests for the life of the
// object: the error handler, the alert box, the desktop and the clock.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "runtime/alert.h"
#include "runtime/clock.h"
#include "runtime/error.h"

namespace rukal::test {

// Answers each error with the next scripted choice (Quit when the script is spent)
// and records every error it is shown.
class ScriptedErrors : public ErrorHandler {
 public:
  explicit ScriptedErrors(std::deque<ErrorChoice> answers = {});
  ~ScriptedErrors() override;
  ErrorChoice handle(const RuntimeError& error, const std::vector<std::string>& calls) override;
  void answer(ErrorChoice choice) { answers_.push_back(choice); }
  // Answer every later error with this choice.
  void answerAlways(ErrorChoice choice) { always_ = choice; hasAlways_ = true; }

  std::vector<RuntimeError> errors;
  std::vector<std::vector<std::string>> chains;

 private:
  std::deque<ErrorChoice> answers_;
  ErrorChoice always_ = ErrorChoice::Quit;
  bool hasAlways_ = false;
  ErrorHandler* previous_;
};

struct Alert {
  std::string text;
  std::string title;
};

class RecordedAlerts : public AlertPort {
 public:
  RecordedAlerts();
  ~RecordedAlerts() override;
  void alert(const std::string& text, const std::string& title) override;
  std::vector<Alert> alerts;

 private:
  AlertPort* previous_;
};

class RecordedDesktop : public DesktopPort {
 public:
  RecordedDesktop();
  ~RecordedDesktop() override;
  void open(const std::string& target) override;
  // Records the document too, and answers `answer`.
  OpenResult openDocument(const std::string& path) override;
  std::vector<std::string> opened;
  OpenResult answer = OpenResult::Opened;

 private:
  DesktopPort* previous_;
};

// Counts pauses instead of sleeping.
class CountingClock : public Clock {
 public:
  CountingClock();
  ~CountingClock() override;
  void pause(double seconds) override;
  int pauses = 0;
  double total = 0;

 private:
  Clock* previous_;
};

// The settings as start-up makes them (date format "dd/mm/yyyy", deleted records
// hidden, soft seek off), from the table layer's defaults.
void startupSettings();

}  // namespace rukal::test
