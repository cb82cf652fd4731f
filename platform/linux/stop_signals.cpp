/*
 * Turns SIGINT and SIGTERM into a flag and a number that the program can poll. The constructor
 * clears both before it installs the handler, and the destructor restores default handling. Both
 * values are global to the process, because a signal handler is given no object. WaitFor sleeps on
 * a descriptor and wakes for these signals too.
 */
#include "platform/stop_signals.h"

#include <poll.h>
#include <signal.h>

namespace tandemark::platform {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM};

// A handler may only touch lock-free atomics.
std::atomic<bool> stop_requested{false};
std::atomic<int> stop_signal{0};
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

void OnSignal(int signal_number) {
  // The number is stored first, so that whoever sees the flag set by this call finds the number
  // there too.
  stop_signal = signal_number;
  stop_requested = true;
}

}  // namespace

StopSignals::StopSignals() {
  stop_requested = false;
  stop_signal = 0;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal_number : kSignals) sigaction(signal_number, &action, nullptr);
}

StopSignals::~StopSignals() {
  for (const int signal_number : kSignals) signal(signal_number, SIG_DFL);
}

const std::atomic<bool>& StopSignals::flag() const { return stop_requested; }

int StopSignals::received() const { return stop_signal; }

void StopSignals::WaitFor(WaitHandle handle,
                          std::optional<std::chrono::milliseconds> timeout) const {
  // Held back until ppoll() waits, so that a signal between the check and
  // the wait cannot be slept through.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  for (const int signal_number : kSignals) sigaddset(&stop_signals, signal_number);
  sigset_t before;
  sigprocmask(SIG_BLOCK, &stop_signals, &before);
  if (!stop_requested) {
    pollfd wanted{handle, POLLIN, 0};
    timespec limit{};
    if (timeout) {
      limit.tv_sec = timeout->count() / 1000;
      // A time-out of 1500 ms gives 1 s and 500 * 1'000'000 ns.
      limit.tv_nsec = timeout->count() % 1000 * 1'000'000;
    }
    // ppoll() puts the old mask back and starts waiting in one atomic step, so a signal held back
    // until now interrupts it at once.
    ppoll(&wanted, 1, timeout ? &limit : nullptr, &before);
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace tandemark::platform
