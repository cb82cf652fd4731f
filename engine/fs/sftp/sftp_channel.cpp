#include "engine/fs/sftp/sftp_channel.h"

#include <libssh/libssh.h>

#include <algorithm>
#include <cerrno>

#include "engine/fs/sftp/sftp_packets.h"
#include "platform/socket_options.h"

namespace tandemark::sftp {
namespace {

// [bytes] a read asks libssh for at most.
constexpr uint32_t kReadBlock = 256 * 1024;
// How long a wait goes on before it looks at the stop flag again.
constexpr std::chrono::milliseconds kStopCheck{100};

// OpenSSH announces its host keys as the session starts and sends its answer
// to the channel's opening only once that announcement is acknowledged
// (Nagle's algorithm on its side), while the kernel here holds the
// acknowledgement up to 40 ms after a request was just sent. So the request
// goes out without waiting, and then the acknowledgements are asked to go
// at once.
int OpenSession(ssh_session ssh, ssh_channel channel) {
  ssh_set_blocking(ssh, 0);
  int result = ssh_channel_open_session(channel);
  platform::AcknowledgeAtOnce(ssh_get_fd(ssh));
  ssh_set_blocking(ssh, 1);
  // Waits up to the time-out; still pending then is a failure.
  if (result == SSH_AGAIN) result = ssh_channel_open_session(channel);
  return result;
}

}  // namespace

void SetLibraryTimeOut(ssh_session_struct* ssh, std::chrono::milliseconds time_out) {
  const long seconds = static_cast<long>(time_out.count() / 1000);
  const long microseconds = static_cast<long>(time_out.count() % 1000 * 1000);
  ssh_options_set(ssh, SSH_OPTIONS_TIMEOUT, &seconds);
  ssh_options_set(ssh, SSH_OPTIONS_TIMEOUT_USEC, &microseconds);
}

std::unique_ptr<Channel> Channel::Open(SshSession ssh, std::string host,
                                       std::chrono::milliseconds time_out, const StopFlag* stop,
                                       std::string& failure) {
  ssh_channel channel = ssh_channel_new(ssh.get());
  if (channel == nullptr || OpenSession(ssh.get(), channel) != SSH_OK ||
      ssh_channel_request_subsystem(channel, "sftp") != SSH_OK) {
    failure = "Cannot start SFTP on " + host + ": " + ssh_get_error(ssh.get());
    if (channel != nullptr) ssh_channel_free(channel);
    return nullptr;
  }
  return std::unique_ptr<Channel>(
      new Channel(std::move(ssh), channel, std::move(host), time_out, stop));
}

Channel::Channel(SshSession ssh, ssh_channel_struct* channel, std::string host,
                 std::chrono::milliseconds time_out, const StopFlag* stop)
    : ssh_(std::move(ssh)),
      channel_(channel),
      host_(std::move(host)),
      time_out_(time_out),
      stop_(stop) {}

Channel::~Channel() {
  if (error_ == 0) ssh_channel_close(channel_);
  ssh_channel_free(channel_);
}

void Channel::SetTimeOut(std::chrono::milliseconds time_out) {
  time_out_ = time_out;
  SetLibraryTimeOut(ssh_.get(), time_out);
}

int Channel::Fail(int error) {
  if (error_ != 0) return error_;
  error_ = error;
  if (error == ETIMEDOUT) {
    failure_ = "The server " + host_ + " did not answer within " +
               std::to_string(time_out_.count() / 1000) + " s";
  } else if (error == EPROTO) {
    failure_ = "The server " + host_ + " sent a malformed SFTP reply";
  } else if (error == ECANCELED) {
    failure_ = "The run was stopped";
  } else {
    failure_ = "The connection to " + host_ + " was lost";
  }
  return error_;
}

int Channel::Send(const std::string& packet) {
  if (error_ != 0) return error_;
  if (Stopping()) return Fail(ECANCELED);
  // A blocking write waits for the server's window up to the session's
  // time-out and then writes less.
  const int written = ssh_channel_write(channel_, packet.data(), packet.size());
  if (written == static_cast<int>(packet.size())) return 0;
  return Fail(written == SSH_ERROR || ssh_channel_is_closed(channel_) ? ENOTCONN : ETIMEDOUT);
}

int Channel::Fill(size_t size, Deadline deadline) {
  while (buffer_.size() - start_ < size) {
    if (error_ != 0) return error_;
    if (Stopping()) return Fail(ECANCELED);
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return Fail(ETIMEDOUT);
    const auto slice = stop_ == nullptr ? left : std::min(left, kStopCheck);
    const int available = ssh_channel_poll_timeout(channel_, static_cast<int>(slice.count()), 0);
    if (available <= 0) {
      if (available == SSH_ERROR || available == SSH_EOF || !ssh_channel_is_open(channel_)) {
        return Fail(ENOTCONN);
      }
      continue;
    }
    const size_t old_size = buffer_.size();
    const uint32_t block = std::min<uint32_t>(static_cast<uint32_t>(available), kReadBlock);
    buffer_.resize(old_size + block);
    const int read = ssh_channel_read_nonblocking(channel_, buffer_.data() + old_size, block, 0);
    buffer_.resize(old_size + std::max(read, 0));
    if (read < 0) return Fail(ENOTCONN);
  }
  return 0;
}

int Channel::Receive(std::string& packet, Deadline deadline) {
  // Compacted now and then rather than after each packet.
  if (start_ > kReadBlock || start_ == buffer_.size()) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  if (int error = Fill(4, deadline)) return error;
  PacketReader reader(std::string_view(buffer_).substr(start_, 4));
  const uint32_t length = reader.U32();
  if (length == 0 || length > kMaxPacket + 1024) return Fail(EPROTO);
  if (int error = Fill(4 + length, deadline)) return error;
  packet.assign(buffer_, start_ + 4, length);
  start_ += 4 + length;
  return 0;
}

}  // namespace tandemark::sftp
