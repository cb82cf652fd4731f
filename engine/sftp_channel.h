#pragma once

#include <chrono>
#include <memory>
#include <string>

struct ssh_session_struct;
struct ssh_channel_struct;

namespace tandemark::sftp {

// The SSH connection itself, shared by the connection and its channels so
// that it outlives the last of them.
using SshSession = std::shared_ptr<ssh_session_struct>;

// One channel running the far side's "sftp" subsystem, carrying whole
// packets. A failure is sticky: ENOTCONN when the channel or connection
// ended, ETIMEDOUT when the server sent nothing for the time-out, EPROTO for
// a packet no SFTP server sends; each with a text for the user.
class Channel {
 public:
  // Null with `failure` set when the subsystem does not start.
  static std::unique_ptr<Channel> Open(SshSession ssh, std::string host,
                                       std::chrono::milliseconds time_out, std::string& failure);
  ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // 0 or the failure's code.
  int Send(const std::string& packet);
  // The next packet without its length field.
  int Receive(std::string& packet);

  // Ends the channel's use with `error`, e.g. after a malformed reply.
  int Fail(int error);
  int error() const { return error_; }
  const std::string& failure() const { return failure_; }

 private:
  Channel(SshSession ssh, ssh_channel_struct* channel, std::string host,
          std::chrono::milliseconds time_out);
  // Reads until `buffer_` holds `size` bytes from `start_`.
  int Fill(size_t size);

  SshSession ssh_;
  ssh_channel_struct* channel_;
  std::string host_;
  std::chrono::milliseconds time_out_;
  std::string buffer_;
  size_t start_ = 0;
  int error_ = 0;
  std::string failure_;
};

}  // namespace tandemark::sftp
