/*
 * Starts a program with fork and execve, polls it until it ends or its time is up, and gathers
 * status, output and peak memory in a ProcessOutcome. Running() reaps without blocking and, like
 * the kill in Wait(), sets ended_, after which the pid is no longer signalled or waited for.
 * wait_status_ keeps the result, so Wait() still works when Running() has already seen the end.
 * RunInstalled() adds the program lookup and turns the outcome into a failure text.
 */
#include "support/process_run.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace tandemark::testing {
namespace {

// The child's exit status when the bounding set could not be narrowed.
constexpr int kDropRefused = 121;

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The "VmHWM" of a running process [KiB]; 0 when it cannot be read.
long PeakMemoryKib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // From "VmHWM:    5124 kB" this takes 5124: stol skips the leading blanks and stops at the
    // unit.
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  // A process that has ended but is not yet reaped has no such line; the maximum in Wait() then
  // keeps the earlier reading.
  return 0;
}

// Why the program `name` failed; empty when it succeeded.
std::string FailureOf(const std::string& name, const ProcessOutcome& outcome) {
  // Tested first, since a process killed at its limit would otherwise read as one that failed by
  // signal 9.
  if (!outcome.finished) return name + " hung and was killed: " + outcome.err;
  if (outcome.exit_status == 0) return "";
  return name + " failed (status " + std::to_string(outcome.exit_status) + ", signal " +
         std::to_string(outcome.signal) + "): " + outcome.err;
}

}  // namespace

Process::Process(const std::vector<std::string>& argv, std::string io_folder,
                 bool without_permission_override, const std::vector<std::string>& environment)
    : io_folder_(std::move(io_folder)), drop_(without_permission_override && geteuid() == 0) {
  // All that allocates memory is done before the fork, so the child only uses finished pointers.
  std::vector<std::string> args = argv;
  std::vector<char*> pointers;
  for (std::string& arg : args) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  // Of two entries with the same name, the first counts.
  std::vector<std::string> variables = environment;
  std::vector<char*> variable_pointers;
  for (std::string& variable : variables) variable_pointers.push_back(variable.data());
  for (char** entry = environ; *entry != nullptr; ++entry) variable_pointers.push_back(*entry);
  variable_pointers.push_back(nullptr);
  const std::string out_path = io_folder_ + "/out";
  const std::string err_path = io_folder_ + "/err";
  // Truncated at each start, so processes running at the same time need folders of their own.
  // O_CLOEXEC closes these descriptors at execve, while the copies dup2 makes on 1 and 2 stay
  // open.
  const int out_fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

  pid_ = fork();
  if (pid_ == 0) {
    // Only async-signal-safe calls between fork and exec.
    if (drop_ && (prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0 ||
                  prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) != 0)) {
      // Root's capabilities are worked out anew at execve within the bounding set. If that could
      // not be narrowed, the program is not run at all, and Wait() reports it by this status.
      _exit(kDropRefused);
    }
    const int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    execve(pointers[0], pointers.data(), variable_pointers.data());
    // Reached only when execve failed, so a program that cannot be run looks like one that exited
    // with 127. _exit leaves the test's exit handlers and copied stream buffers alone.
    _exit(127);
  }
  close(out_fd);
  close(err_fd);
}

Process::~Process() {
  // A limit of zero kills at once.
  if (Running()) Wait(std::chrono::milliseconds(0));
}

bool Process::Running() {
  if (pid_ <= 0 || ended_) return false;
  // With WNOHANG, waitpid returns 0 while the child runs and its pid once it has been reaped.
  ended_ = waitpid(pid_, &wait_status_, WNOHANG) == pid_;
  return !ended_;
}

void Process::Signal(int number) const {
  // A child that ended unnoticed still holds its pid until reaped, so the signal cannot reach a
  // stranger.
  if (pid_ > 0 && !ended_) kill(pid_, number);
}

ProcessOutcome Process::Wait(std::chrono::milliseconds limit) {
  ProcessOutcome outcome;
  if (pid_ <= 0) return outcome;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  outcome.finished = true;
  // The end is checked before the deadline, so a process already over counts as finished even with
  // a limit of zero.
  while (Running()) {
    outcome.peak_memory_kib = std::max(outcome.peak_memory_kib, PeakMemoryKib(pid_));
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &wait_status_, 0);
      ended_ = true;
      outcome.finished = false;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (WIFEXITED(wait_status_)) outcome.exit_status = WEXITSTATUS(wait_status_);
  if (WIFSIGNALED(wait_status_)) outcome.signal = WTERMSIG(wait_status_);
  // Without drop_, 121 is simply the program's own exit status.
  outcome.override_not_dropped = drop_ && outcome.exit_status == kDropRefused;
  outcome.out = ReadWhole(io_folder_ + "/out");
  outcome.err = ReadWhole(io_folder_ + "/err");
  return outcome;
}

ProcessOutcome RunProcess(const std::vector<std::string>& argv, const std::string& io_folder,
                          std::chrono::milliseconds limit, bool without_permission_override) {
  return Process(argv, io_folder, without_permission_override).Wait(limit);
}

std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(std::string(path ? path : "") + ":/usr/sbin:/sbin");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    const std::string candidate = folder + "/" + name;
    // An unset PATH gives ":/usr/sbin:/sbin", whose empty first entry is skipped.
    if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

std::string Missing(const std::string& name) { return name + " is not installed"; }

std::string RunInstalled(std::vector<std::string> argv, const std::string& io_folder,
                         std::chrono::milliseconds limit, std::string* out) {
  const std::string name = argv.at(0);
  // execve does not search PATH, so the name is replaced by the full path; messages keep the short
  // name.
  argv[0] = FindProgram(name);
  if (argv[0].empty()) return Missing(name);
  const ProcessOutcome outcome = RunProcess(argv, io_folder, limit);
  // Filled even when the program failed.
  if (out != nullptr) *out = outcome.out;
  return FailureOf(name, outcome);
}

}  // namespace tandemark::testing
