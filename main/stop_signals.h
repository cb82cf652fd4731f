#pragma once

#include <chrono>
#include <optional>

#include "engine/sync/stop_flag.h"

namespace tandemark {

// SIGINT and SIGTERM stop a batch run as Stop does in the window: the run
// ends after the file at hand and abandons a copy under way, so no temporary
// is left behind. One at a time; the signals get their default handling back
// when it goes.
class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  const StopFlag& flag() const;
  // The signal that came, 0 when none did.
  int received() const;
  // Waits until `fd` is readable, `timeout` has passed (none: no limit) or a
  // stop signal has come, whichever is first.
  void WaitFor(int fd, std::optional<std::chrono::milliseconds> timeout) const;
};

}  // namespace tandemark
