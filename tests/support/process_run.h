#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace tandemark::testing {

struct ProcessOutcome {
  bool finished = false;  // false: killed when its time was up
  int exit_status = -1;   // -1 when it did not exit normally
  int signal = 0;         // the signal that ended it, if any
  // The process was to run without the power to bypass permission bits, and
  // this machine refused to take it away.
  bool override_not_dropped = false;
  std::string out;
  std::string err;
};

// Runs `argv` (argv[0] is the program's path) with its standard output and
// error caught in files inside `io_folder`. A process still running after
// `limit` is killed, so a hang fails a test instead of stalling the suite.
// With `without_permission_override`, a process running as root loses
// CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH, so permission bits bind it as
// they bind any user.
ProcessOutcome RunProcess(const std::vector<std::string>& argv, const std::string& io_folder,
                          std::chrono::milliseconds limit,
                          bool without_permission_override = false);

}  // namespace tandemark::testing
