#pragma once

#include <memory>
#include <string>
#include <utility>

#include "support/process_run.h"

namespace tandemark::testing {

// How an SshServer differs from the plain one.
struct SshServerOptions {
  // Password authentication offered too (no password is ever right).
  bool offer_password = false;
  // Lines added to sshd_config, e.g. "MaxStartups 1".
  std::string config_lines;
  // The command line each session runs in place of OpenSSH's sftp-server
  // (through the user's shell); empty for sftp-server itself.
  std::string sftp_command;
};

// An sshd of its own on a free port of 127.0.0.1 that lets the current user
// in with a key made for it, serving SFTP through OpenSSH's sftp-server, one
// process a session; stopped when this goes. Its keys, configuration and
// output are kept in `folder`, which must be private.
class SshServer {
 public:
  explicit SshServer(std::string folder, SshServerOptions options = {});
  SshServer(std::string folder, bool offer_password)
      : SshServer(std::move(folder), SshServerOptions{offer_password, "", ""}) {}
  ~SshServer();
  SshServer(const SshServer&) = delete;
  SshServer& operator=(const SshServer&) = delete;

  // Why it did not start (a missing program, sshd's own complaint); empty
  // when it runs.
  const std::string& failure() const { return failure_; }
  int port() const { return port_; }
  const std::string& user() const { return user_; }
  // The private key that logs the user in.
  std::string IdentityFile() const { return folder_ + "/user_key"; }
  // Its public host key as known_hosts holds it after the host: "type base64".
  std::string HostKey() const;
  // Sends `number` to every sftp-server it has started.
  void SignalSftpServers(int number) const;

 private:
  std::string Start();  // why it failed

  std::string folder_;
  SshServerOptions options_;
  std::string failure_;
  std::string user_;
  int port_ = 0;
  std::unique_ptr<Process> sshd_;
};

}  // namespace tandemark::testing
