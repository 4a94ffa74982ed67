#include "runtime/error.h"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <map>

#include "runtime/program.h"

namespace rukal {
namespace {

class DefaultHandler : public ErrorHandler {
 public:
  ErrorChoice handle(const RuntimeError& error, const std::vector<std::string>&) override {
    std::cerr << error.messageLine() << '\n';
    if (!error.detail.empty()) std::cerr << "  cause: " << error.detail << '\n';
    return ErrorChoice::Quit;
  }
};

DefaultHandler defaultHandler;
ErrorHandler* currentHandler = &defaultHandler;
bool handlerBusy = false;
bool loopRunning = false;
std::vector<std::string> frames;

struct Reporter {
  std::string title;
  std::function<std::string()> report;
};
std::map<int, Reporter>& reporters() {
  static std::map<int, Reporter> r;
  return r;
}
int nextReporter = 1;

void writeErrorLog(const RuntimeError& error) {
  std::ofstream out("error.log", std::ios::binary | std::ios::trunc);
  if (!out) return;  // a failure to write the report is ignored
  out << errorReport(error);
}

// Clears the busy mark however the handler's call ends.
struct BusyGuard {
  BusyGuard() { handlerBusy = true; }
  ~BusyGuard() { handlerBusy = false; }
};

}  // namespace

std::string RuntimeError::messageLine() const {
  std::string line;
  if (osCode != 0) {
    line = "(DOS Error " + std::to_string(osCode) + ") ";
  } else {
    line = "Error ";
  }
  line += subsystem + "/" + std::to_string(subcode) + "  " + description;
  if (!operation.empty()) line += ": " + operation;
  return line;
}

ErrorHandler* setErrorHandler(ErrorHandler* handler) {
  ErrorHandler* old = currentHandler == &defaultHandler ? nullptr : currentHandler;
  currentHandler = handler ? handler : &defaultHandler;
  return old;
}

void setMessageLoopRunning(bool running) { loopRunning = running; }
bool messageLoopRunning() { return loopRunning; }

CallFrame::CallFrame(std::string name) { frames.push_back(std::move(name)); }
CallFrame::~CallFrame() { frames.pop_back(); }

std::vector<std::string> callChain() { return {frames.rbegin(), frames.rend()}; }

int addStateReporter(std::string title, std::function<std::string()> reporter) {
  int token = nextReporter++;
  reporters()[token] = Reporter{std::move(title), std::move(reporter)};
  return token;
}

void removeStateReporter(int token) { reporters().erase(token); }

std::string errorReport(const RuntimeError& error) {
  std::string text;
  char stamp[64] = "";
  std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local)) std::strftime(stamp, sizeof stamp, "%d/%m/%Y %H:%M:%S", &local);
  text += "Application\n===========\n";
  text += "   Rukal 1415, error at " + std::string(stamp) + "\n\n";
  text += "Error description\n=================\n";
  text += "   " + error.messageLine() + "\n";
  if (!error.detail.empty()) text += "   Cause: " + error.detail + "\n";
  text += "   Subsystem: " + error.subsystem + "  Subcode: " + std::to_string(error.subcode) +
          "  OS error: " + std::to_string(error.osCode) + "\n";
  text += std::string("   Choices: ") + (error.canRetry ? "Retry " : "") + "Quit" +
          (error.canDefault ? " Default" : "") + "\n\n";
  text += "Stack calls\n===========\n";
  for (const auto& call : callChain()) text += "   Called from: " + call + "\n";
  text += "\n";
  for (const auto& [token, reporter] : reporters()) {
    text += reporter.title + "\n" + std::string(reporter.title.size(), '=') + "\n";
    std::string body;
    try {
      body = reporter.report();
    } catch (...) {
      body = "   (not available)\n";
    }
    text += body;
    if (!body.empty() && body.back() != '\n') text += "\n";
    text += "\n";
  }
  return text;
}

void logError(const RuntimeError& error) { writeErrorLog(error); }

ErrorChoice raiseError(const RuntimeError& error) {
  // An error while the dialog of another one is up ends the program at once.
  if (handlerBusy) endProgram(1);
  writeErrorLog(error);
  ErrorChoice choice;
  {
    BusyGuard guard;
    choice = currentHandler->handle(error, callChain());
  }
  if (choice == ErrorChoice::Retry && (!error.canRetry || !loopRunning)) choice = ErrorChoice::Quit;
  if (choice == ErrorChoice::Default && !error.canDefault) choice = ErrorChoice::Quit;
  if (choice == ErrorChoice::Quit) endProgram(1);
  return choice;
}

}  // namespace rukal
