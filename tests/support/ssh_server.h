#pragma once

#include <memory>
#include <string>

#include "support/process_run.h"

namespace tandemark::testing {

// An sshd of its own on a free port of 127.0.0.1 that lets the current user
// in with a key made for it, serving SFTP through OpenSSH's sftp-server, one
// process a session; stopped when this goes. With `offer_password`, password
// authentication is offered too (no password is ever right). Its keys,
// configuration and output are kept in `folder`, which must be private.
class SshServer {
 public:
  explicit SshServer(std::string folder, bool offer_password = false);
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
  bool offer_password_;
  std::string failure_;
  std::string user_;
  int port_ = 0;
  std::unique_ptr<Process> sshd_;
};

}  // namespace tandemark::testing
