// A stop asked for by the system (SIGTERM, SIGHUP, SIGINT) ends the program as Quit
// does: every table is written and closed, and the exit code is 1. The signal only
// marks the request; the program acts on it at its next table operation, or, while it
// waits for the user, when the message loop sees the descriptor become readable.
#pragma once

namespace rukal {

// Installs the handlers of the three signals (once).
void installTerminationSignals();

// Ends the program (ProgramEnd{1}) when a stop has been asked for; once only, and
// never while the end work runs.
void pollTermination();

// A descriptor that becomes readable when a stop is asked for; -1 before the handlers
// are installed.
int terminationDescriptor();

}  // namespace rukal
