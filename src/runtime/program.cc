#include "runtime/program.h"

#include <map>

namespace rukal {
namespace {
std::map<int, std::function<void()>>& endWork() {
  static std::map<int, std::function<void()>> work;
  return work;
}
int nextToken = 1;
bool ending = false;
}  // namespace

void endProgram(int exitCode, bool stopSignal) {
  ending = true;
  throw ProgramEnd{exitCode, stopSignal};
}

bool endRequested() { return ending; }

int atProgramEnd(std::function<void()> work) {
  int token = nextToken++;
  endWork()[token] = std::move(work);
  return token;
}

void removeAtProgramEnd(int token) { endWork().erase(token); }

void runProgramEnd() {
  auto work = std::move(endWork());
  endWork().clear();
  for (auto it = work.rbegin(); it != work.rend(); ++it) {
    try {
      it->second();
    } catch (const ProgramEnd&) {
      // The program is ending already.
    }
  }
  ending = false;
}

}  // namespace rukal
