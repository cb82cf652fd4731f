#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "engine/sync/stop_flag.h"

struct ssh_session_struct;
struct ssh_channel_struct;

namespace tandemark::sftp {

// The SSH connection itself, shared by the connection and its channels so
// that it outlives the last of them.
using SshSession = std::shared_ptr<ssh_session_struct>;

// How long a blocking call of the library on `ssh` may wait.
void SetLibraryTimeOut(ssh_session_struct* ssh, std::chrono::milliseconds time_out);

// One channel running the far side's "sftp" subsystem, carrying whole
// packets. A failure is sticky: ENOTCONN when the channel or connection
// ended, ETIMEDOUT when an awaited packet was not whole within the time-out,
// EPROTO for a packet no SFTP server sends, ECANCELED once `stop` is set;
// each with a text for the user.
class Channel {
 public:
  using Deadline = std::chrono::steady_clock::time_point;

  // Null with `failure` set when the subsystem does not start.
  static std::unique_ptr<Channel> Open(SshSession ssh, std::string host,
                                       std::chrono::milliseconds time_out, const StopFlag* stop,
                                       std::string& failure);
  ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // 0 or the failure's code.
  int Send(const std::string& packet);
  // When a wait that begins now must have its answer. A server that sends
  // a byte now and then does not move it.
  Deadline DeadlineFromNow() const { return std::chrono::steady_clock::now() + time_out_; }
  // For the waits that begin from now on; blocking writes wait on the
  // connection's time-out, so its other channels get it too.
  void SetTimeOut(std::chrono::milliseconds time_out);
  // The next packet without its length field, whole by `deadline`.
  int Receive(std::string& packet, Deadline deadline);

  // Ends the channel's use with `error`, e.g. after a malformed reply.
  int Fail(int error);
  int error() const { return error_; }
  const std::string& failure() const { return failure_; }

 private:
  Channel(SshSession ssh, ssh_channel_struct* channel, std::string host,
          std::chrono::milliseconds time_out, const StopFlag* stop);
  bool Stopping() const { return stop_ != nullptr && stop_->load(std::memory_order_relaxed); }
  // Reads until `buffer_` holds `size` bytes from `start_`.
  int Fill(size_t size, Deadline deadline);

  SshSession ssh_;
  ssh_channel_struct* channel_;
  std::string host_;
  std::chrono::milliseconds time_out_;
  const StopFlag* stop_;
  std::string buffer_;
  size_t start_ = 0;
  int error_ = 0;
  std::string failure_;
};

}  // namespace tandemark::sftp
