#pragma once

#include <sys/types.h>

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
  // Its largest resident set as last seen while it ran: unlike the peak that
  // wait4() reports, it leaves out what the forked copy of the test held.
  long peak_memory_kib = 0;
};

// A process started from `argv` (argv[0] is the program's path) with its
// standard input on /dev/null and its standard output and error caught in
// files inside `io_folder`. With `without_permission_override`, a process
// running as root loses CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH, so
// permission bits bind it as they bind any user. `environment` ("NAME=value")
// overrides the test's own. One still running when this goes is killed and
// reaped.
class Process {
 public:
  Process(const std::vector<std::string>& argv, std::string io_folder,
          bool without_permission_override = false,
          const std::vector<std::string>& environment = {});
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // False once it has ended, or when it could not be started.
  bool Running();
  pid_t pid() const { return pid_; }
  void Signal(int number) const;
  // Waits for its end; one still running after `limit` is killed, so a hang
  // fails a test instead of stalling the suite.
  ProcessOutcome Wait(std::chrono::milliseconds limit);

 private:
  std::string io_folder_;
  bool drop_ = false;
  pid_t pid_ = -1;
  bool ended_ = false;
  int wait_status_ = 0;
};

// Starts the process and waits for its end.
ProcessOutcome RunProcess(const std::vector<std::string>& argv, const std::string& io_folder,
                          std::chrono::milliseconds limit,
                          bool without_permission_override = false);

// The path of an installed program, looked up on PATH and in the sbin
// folders, which a user's PATH may lack; empty when it is missing.
std::string FindProgram(const std::string& name);
// The reason to give when a program is missing.
std::string Missing(const std::string& name);

// Runs the installed program named argv[0] like RunProcess; returns why it
// failed, empty when it succeeded. Its standard output goes to `out`.
std::string RunInstalled(std::vector<std::string> argv, const std::string& io_folder,
                         std::chrono::milliseconds limit, std::string* out = nullptr);

}  // namespace tandemark::testing
