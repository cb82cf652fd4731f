#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "engine/fs/login_questions.h"
#include "engine/fs/sftp/sftp_address.h"
#include "engine/fs/sftp/sftp_channel.h"

namespace tandemark::sftp {

class Session;

struct TimeOuts {
  std::chrono::milliseconds connect{15000};  // reaching the host and logging in
  std::chrono::milliseconds request{30000};  // a server that sends nothing
};

// One SSH connection, opened as ssh would: ~/.ssh/config, the agent and the
// keys, ~/.ssh/known_hosts, all under $HOME. A connection and its sessions
// are used by one thread at a time.
class Connection {
 public:
  // Null with `failure` set to the text for the user when the host cannot
  // be reached, its key is not trusted or the login fails.
  // Every wait of its sessions ends at once when `stop` is set.
  static std::unique_ptr<Connection> Open(const Address& address, fs::LoginQuestions* questions,
                                          std::string& failure, const TimeOuts& time_outs = {},
                                          const StopFlag* stop = nullptr);

  // One SFTP session on a channel of its own (its own sftp-server on the far
  // side); null with `failure` set when it does not start.
  std::unique_ptr<Session> OpenSession(std::string& failure);

 private:
  Connection(SshSession ssh, std::string host, TimeOuts time_outs, const StopFlag* stop)
      : ssh_(std::move(ssh)), host_(std::move(host)), time_outs_(time_outs), stop_(stop) {}

  SshSession ssh_;
  std::string host_;  // as the user named it
  TimeOuts time_outs_;
  const StopFlag* stop_;
};

}  // namespace tandemark::sftp
