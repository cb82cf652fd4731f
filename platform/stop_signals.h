#pragma once

#include <atomic>
#include <chrono>
#include <optional>

#include "platform/wait_handle.h"

namespace tandemark::platform {

// The signals that ask a batch run to stop (SIGINT and SIGTERM on Linux)
// stop it as Stop does in the window: the run ends after the file at hand
// and abandons a copy under way, so no temporary is left behind. One at a
// time; the signals get their default handling back when it goes.
class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Set once a stop signal has come.
  const std::atomic<bool>& flag() const;
  // The number of the signal that came, 0 when none did.
  int received() const;
  // Waits until `handle` is readable, `timeout` has passed (none: no limit)
  // or a stop signal has come, whichever is first. `handle` is a file
  // descriptor on Linux, as the change watch gives it.
  void WaitFor(WaitHandle handle, std::optional<std::chrono::milliseconds> timeout) const;
};

}  // namespace tandemark::platform
