#include "runtime/termination.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <csignal>

#include "runtime/program.h"

namespace rukal {
namespace {

volatile std::sig_atomic_t requested = 0;
bool acted = false;
int pipeEnds[2] = {-1, -1};

void onSignal(int) {
  requested = 1;
  if (pipeEnds[1] >= 0) {
    char c = 1;
    ssize_t ignored = ::write(pipeEnds[1], &c, 1);
    (void)ignored;
  }
}

}  // namespace

void installTerminationSignals() {
  if (pipeEnds[0] >= 0) return;
  if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) pipeEnds[0] = pipeEnds[1] = -1;
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) ::sigaction(sig, &action, nullptr);
}

void pollTermination() {
  if (!requested) return;
  char drain[16];
  while (pipeEnds[0] >= 0 && ::read(pipeEnds[0], drain, sizeof drain) > 0) {
  }
  if (acted || endRequested()) return;
  acted = true;
  endProgram(1, true);
}

int terminationDescriptor() { return pipeEnds[0]; }

}  // namespace rukal
