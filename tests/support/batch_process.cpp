/*
 * Runs a program through posix_spawn with its output sent to two files, then reaps it and turns
 * the wait status and those files into one ChildOutcome. A pid_ above zero means a child still to
 * be reaped; Wait() sets it back to -1, after which Kill() and the destructor do nothing. The
 * other helpers build settings text, split text into lines and search /proc for an open file.
 */
#include "support/batch_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace tandemark::testing {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, std::string out_path,
                           std::string err_path)
    : out_path_(std::move(out_path)), err_path_(std::move(err_path)) {
  // posix_spawn wants writable char pointers, so they point into this copy, which must not change
  // until the call is done.
  std::vector<std::string> args = argv;
  std::vector<char*> arg_pointers;
  for (std::string& arg : args) arg_pointers.push_back(arg.data());
  arg_pointers.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  pid_t pid = -1;
  // No PATH search here: argv[0] must be a path. On failure pid_ stays -1, so started() is false
  // and Wait() returns a default outcome.
  if (posix_spawn(&pid, arg_pointers[0], &actions, nullptr, arg_pointers.data(), environ) == 0) {
    pid_ = pid;
  }
  posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess() {
  if (pid_ <= 0) return;
  Kill();
  Wait();
}

void ChildProcess::Kill() const {
  if (pid_ > 0) kill(pid_, SIGKILL);
}

ChildOutcome ChildProcess::Wait() {
  ChildOutcome outcome;
  if (pid_ <= 0) return outcome;
  int wait_status = 0;
  // A signal handled by the test can interrupt the wait before the child has ended.
  while (waitpid(pid_, &wait_status, 0) < 0 && errno == EINTR) {
  }
  // Once reaped, the number may go to another process, which Kill() must not hit.
  pid_ = -1;
  outcome.exited = WIFEXITED(wait_status);
  // An exit with 3 gives exited true and status 3; a SIGKILL gives false and 9.
  outcome.status = outcome.exited ? WEXITSTATUS(wait_status) : WTERMSIG(wait_status);
  outcome.out = ReadAll(out_path_);
  outcome.err = ReadAll(err_path_);
  return outcome;
}

ChildOutcome RunProgram(const std::vector<std::string>& argv, const std::string& out_path,
                        const std::string& err_path) {
  ChildProcess child(argv, out_path, err_path);
  return child.Wait();
}

std::string BatchSettings(const std::string& source, const std::string& destination,
                          const std::string& profile_lines) {
  return "[State]\r\nProfiles=Run\r\nLog=0\r\n[Run]\r\nSource=" + source +
         "\r\nDestination=" + destination + "\r\n" + profile_lines + "[Run-items]\r\n/=1\r\n";
}

std::vector<std::string> TextLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

bool HasOpen(pid_t pid, const std::string& path) {
  std::error_code error;
  for (const auto& fd :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    // The links hold absolute, resolved paths, so `path` must be given in that form.
    if (std::filesystem::read_symlink(fd.path(), error) == path) return true;
  }
  return false;
}

}  // namespace tandemark::testing
