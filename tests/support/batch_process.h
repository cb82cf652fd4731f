#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/batch_settings.h"

namespace tandemark::testing {

// How a child process ended and what it printed. Not named as process_run.h's
// outcome: one program may link both, and two classes of one name break it.
struct ChildOutcome {
  bool exited = false;  // false: ended by a signal
  int status = -1;      // exit status when exited, else the signal number
  std::string out;
  std::string err;
};

// A program started with the test's environment; its standard output and
// error go to the two files. A process still running when this goes is
// killed and reaped.
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, std::string out_path, std::string err_path);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  void Kill() const;  // SIGKILL
  ChildOutcome Wait();

 private:
  pid_t pid_ = -1;
  std::string out_path_;
  std::string err_path_;
};

// Starts the program and waits for its end.
ChildOutcome RunProgram(const std::vector<std::string>& argv, const std::string& out_path,
                        const std::string& err_path);

// Whether the process `pid` has the file at `path` open.
bool HasOpen(pid_t pid, const std::string& path);

// The lines of a text, without their line ends.
std::vector<std::string> TextLines(const std::string& text);

}  // namespace tandemark::testing
