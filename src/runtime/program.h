// The program's end. Ending unwinds the stack as an exception so that every open
// table is closed and its header written on the way out; nothing else crosses layers.
#pragma once

#include <functional>

namespace rukal {

// Thrown to end the program with an exit code; caught only by main() and by tests.
// `stopSignal` tells a stop the system asked for (SIGTERM, SIGHUP, SIGINT) from an end
// the user chose (Quit in the error dialog).
struct ProgramEnd {
  int exitCode = 0;
  bool stopSignal = false;
};

// Ends the program: throws ProgramEnd{exitCode, stopSignal}.
[[noreturn]] void endProgram(int exitCode, bool stopSignal = false);

// Work to do when the program ends (closing every open table), in reverse order of
// registration; answers a token for removal.
int atProgramEnd(std::function<void()> work);
void removeAtProgramEnd(int token);

// Runs the registered end work once; main() calls it after catching ProgramEnd or
// when the message loop returns. Errors raised during it end nothing further.
void runProgramEnd();

// True from an end asked for (endProgram: Quit, a stop signal) until the end work has
// run: the end work then writes what it can without asking the user again.
bool endRequested();

}  // namespace rukal
