/*
 * Runs a private sshd for one test. The constructor calls Start, which picks a port, makes the
 * host and user keys, writes a wrapper script and a configuration, launches sshd and waits for its
 * pid file; the first step that fails ends it with a reason kept in failure_. The wrapper notes a
 * pid for each session, which SignalSftpServers reads back, and the destructor ends the sshd.
 */
#include "support/ssh_server.h"

#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/fixture_limits.h"

namespace tandemark::testing {
namespace {

constexpr auto kLimit = kFixtureStartLimit;
constexpr const char* kSftpServer = "/usr/lib/openssh/sftp-server";

// A port of 127.0.0.1 that nothing listens on now; 0 when none was given.
int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  // The port in `address` is still 0 here, which lets the kernel choose a free one; getsockname
  // then reads back which it chose.
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

}  // namespace

SshServer::SshServer(std::string folder, SshServerOptions options)
    : folder_(std::move(folder)), options_(std::move(options)) {
  failure_ = Start();
}

SshServer::~SshServer() {
  // Start may have failed before it launched sshd, and then there is nothing to stop.
  if (!sshd_) return;
  sshd_->Signal(SIGTERM);
  sshd_->Wait(kLimit);
}

std::string SshServer::HostKey() const {
  std::ifstream file(folder_ + "/host_key.pub");
  std::string type;
  std::string key;
  file >> type >> key;
  return type + " " + key;
}

void SshServer::SignalSftpServers(int number) const {
  std::ifstream pids(folder_ + "/sftp-server.pids");
  // Reading stops at the end of the list, or at once when no session has started and the file is
  // missing.
  for (pid_t pid = 0; pids >> pid;) kill(pid, number);
}

std::string SshServer::Start() {
  const passwd* account = getpwuid(geteuid());
  if (account == nullptr) return "the current user has no name";
  user_ = account->pw_name;
  port_ = FreePort();
  if (port_ == 0) return "no free port on 127.0.0.1";
  const std::string io = folder_ + "/io";
  std::filesystem::create_directories(io);
  // The user key's public half serves as the AuthorizedKeysFile below, so no separate list of keys
  // is written.
  for (const char* key : {"host_key", "user_key"}) {
    std::string failure = RunInstalled(
        {"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", folder_ + "/" + key}, io, kLimit);
    if (!failure.empty()) return failure;
  }
  if (access(kSftpServer, X_OK) != 0) return Missing(kSftpServer);
  // Each session's sftp-server leaves its pid, to be signalled alone.
  const std::string sftp_server = folder_ + "/sftp-server";
  // exec keeps the shell's process id, so the number written by "echo $$" is that of the server
  // which takes the shell's place.
  std::ofstream(sftp_server) << "#!/bin/sh\necho $$ >>" << folder_ << "/sftp-server.pids\nexec "
                             << (options_.sftp_command.empty() ? kSftpServer
                                                               : options_.sftp_command)
                             << "\n";
  chmod(sftp_server.c_str(), 0755);
  const std::string config = folder_ + "/sshd_config";
  // For a setting such as StrictModes sshd keeps the first value it reads, so config_lines, coming
  // last, can add settings but not override that one.
  std::ofstream(config) << "ListenAddress 127.0.0.1:" << port_ << "\n"
                        << "HostKey " << folder_ << "/host_key\n"
                        << "AuthorizedKeysFile " << folder_ << "/user_key.pub\n"
                        << "PidFile " << folder_ << "/sshd.pid\n"
                        << "StrictModes no\n"
                        << "UsePAM no\n"
                        << "PasswordAuthentication " << (options_.offer_password ? "yes" : "no")
                        << "\n"
                        << "KbdInteractiveAuthentication no\n"
                        << "Subsystem sftp " << sftp_server << "\n"
                        << options_.config_lines;
  // sshd refuses to start without its privilege separation folder, which
  // only an installed service creates.
  mkdir("/run/sshd", 0755);
  const std::string program = FindProgram("sshd");
  if (program.empty()) return Missing("sshd");
  // Only an sshd in the foreground is this process's child, to be reaped.
  sshd_ =
      std::make_unique<Process>(std::vector<std::string>{program, "-D", "-e", "-f", config}, io);
  // sshd writes its pid file once it listens.
  const auto deadline = std::chrono::steady_clock::now() + kLimit;
  while (access((folder_ + "/sshd.pid").c_str(), F_OK) != 0) {
    if (!sshd_->Running() || std::chrono::steady_clock::now() >= deadline) {
      // sshd_ stays set after this failure, so the destructor still signals the process and waits
      // for it.
      return "sshd did not start: " + sshd_->Wait(std::chrono::milliseconds(0)).err;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return "";
}

}  // namespace tandemark::testing
