/*
 * Passes SIGTERM and SIGHUP from the handler to the event loop through a pipe. The loop waits on
 * handle() and calls Take() to empty it. The pipe is shared by the whole process, so one object at
 * a time may exist.
 */
#include "platform/session_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace tandemark::platform {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP};

// A signal handler may do little more than write(): the byte wakes the event
// loop, which closes the window there.
int signal_pipe[2] = {-1, -1};

void OnSignal(int) {
  // The interrupted code may be about to read errno, which write() can change.
  const int saved_errno = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = write(signal_pipe[1], &byte, 1);
  errno = saved_errno;
}

}  // namespace

SessionSignals::SessionSignals() {
  // Non-blocking, so a full pipe cannot stall the handler and Take() ends once the pipe is empty.
  if (pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal_number : kSignals) sigaction(signal_number, &action, nullptr);
}

SessionSignals::~SessionSignals() {
  if (!ok()) return;
  // Default handling comes back before the pipe closes, so the handler is not started on a closed
  // descriptor.
  for (const int signal_number : kSignals) signal(signal_number, SIG_DFL);
  close(signal_pipe[0]);
  close(signal_pipe[1]);
  signal_pipe[0] = signal_pipe[1] = -1;
}

bool SessionSignals::ok() const { return signal_pipe[0] >= 0; }

int SessionSignals::handle() const { return signal_pipe[0]; }

void SessionSignals::Take() {
  char bytes[16];
  while (read(signal_pipe[0], bytes, sizeof bytes) > 0) {
  }
}

}  // namespace tandemark::platform
