#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/fs/sftp/sftp_attributes.h"
#include "engine/fs/sftp/sftp_channel.h"

namespace tandemark::sftp {

class PacketWriter;

// An open file or folder on the server.
struct Handle {
  std::string bytes;  // the server's, opaque
};

using RequestId = uint32_t;

// SFTP version 3 over one channel. Not thread-safe: one user at a time.
//
// Every call returns 0 or an errno value, and Failure() then holds the text
// for the user: the system's text for ENOENT (no such file), EACCES
// (permission denied) and ENOTSUP (not supported by the server), the
// server's message for EIO (the server's general failure), and for ENOTCONN
// (connection lost), ETIMEDOUT (no answer in time) and EPROTO (a malformed
// reply) a sentence naming the host; after one of these three every call
// fails the same way.
//
// Each request can also be sent alone and its answer waited for later, so
// that many are in flight together; every sent request must be waited for
// exactly once, in any order, or forgotten. Requests go to the server
// together once an answer is waited for.
class Session {
 public:
  // After the version exchange; null with `failure` set when it fails.
  static std::unique_ptr<Session> Start(std::unique_ptr<Channel> channel, std::string& failure);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // A protocol extension the server offered, e.g. "posix-rename@openssh.com".
  bool Supports(const std::string& extension) const { return extensions_.contains(extension); }
  // [bytes] the most a READ returns and a WRITE carries.
  uint32_t read_size() const { return read_size_; }
  uint32_t write_size() const { return write_size_; }
  // How long the server took to answer a request at once, as the session
  // started: one round trip; none when it offered nothing to ask.
  std::optional<std::chrono::steady_clock::duration> round_trip() const { return round_trip_; }

  const std::string& Failure() const { return failure_; }
  // Why the session can no longer be used (ENOTCONN, ETIMEDOUT, EPROTO;
  // Failure() says it in words), or 0 while it can.
  int Broken() const { return channel_->error(); }
  // A server that sends nothing for `time_out` ends the session, from the
  // next wait on.
  void SetRequestTimeOut(std::chrono::milliseconds time_out) { channel_->SetTimeOut(time_out); }
  // What the server said with its last failure, possibly empty.
  const std::string& ServerMessage() const { return server_message_; }

  RequestId SendLStat(const std::string& path);
  RequestId SendStat(const std::string& path);
  RequestId SendFStat(const Handle& handle);
  RequestId SendRealPath(const std::string& path);
  RequestId SendMakeFolder(const std::string& path, uint32_t mode);
  RequestId SendRemove(const std::string& path);
  RequestId SendRemoveFolder(const std::string& path);
  // Fails when `to` exists, as OpenSSH's server does.
  RequestId SendRename(const std::string& from, const std::string& to);
  // Replaces `to`; ENOTSUP when the server lacks posix-rename@openssh.com.
  RequestId SendPosixRename(const std::string& from, const std::string& to);
  // EOVERFLOW for a time the protocol cannot carry (before 1970, after 2106).
  RequestId SendSetStat(const std::string& path, const Attributes& attributes);
  RequestId SendFSetStat(const Handle& handle, const Attributes& attributes);
  RequestId SendOpenRead(const std::string& path);
  // A new file for writing; fails when the name exists.
  RequestId SendCreateExclusive(const std::string& path, uint32_t mode);
  RequestId SendOpenFolder(const std::string& path);
  RequestId SendClose(const Handle& handle);
  RequestId SendRead(const Handle& handle, uint64_t offset, uint32_t length);
  RequestId SendWrite(const Handle& handle, uint64_t offset, const char* data, uint32_t size);
  RequestId SendReadFolder(const Handle& handle);

  int WaitStatus(RequestId id);
  int WaitAttributes(RequestId id, Attributes& attributes);
  int WaitHandle(RequestId id, Handle& handle);
  int WaitPath(RequestId id, std::string& path);
  // Some bytes from the offset on, fewer than asked near the end;
  // ENODATA at or past the end.
  int WaitData(RequestId id, std::string& data);
  // The next entries of a folder, appended, "." and ".." left out; ENODATA
  // at its end, which an answer without entries is too: a server that never
  // says the end would otherwise be read for ever.
  int WaitEntries(RequestId id, std::vector<Entry>& entries);
  // Waits for the answer, of any kind, and drops it, Failure() left as it
  // was.
  void Discard(RequestId id);
  // Drops the answer whenever it comes, without waiting for it: for a
  // request whose outcome changes nothing.
  void Forget(RequestId id);
  // Sends the requests waiting to go now, not with the next wait: for
  // forgotten ones that a later wait on this session might never send.
  void Flush();

  int LStat(const std::string& path, Attributes& attributes) {
    return WaitAttributes(SendLStat(path), attributes);
  }
  int Stat(const std::string& path, Attributes& attributes) {
    return WaitAttributes(SendStat(path), attributes);
  }
  int FStat(const Handle& handle, Attributes& attributes) {
    return WaitAttributes(SendFStat(handle), attributes);
  }
  int RealPath(const std::string& path, std::string& real) {
    return WaitPath(SendRealPath(path), real);
  }
  int MakeFolder(const std::string& path, uint32_t mode) {
    return WaitStatus(SendMakeFolder(path, mode));
  }
  int Remove(const std::string& path) { return WaitStatus(SendRemove(path)); }
  int RemoveFolder(const std::string& path) { return WaitStatus(SendRemoveFolder(path)); }
  int Rename(const std::string& from, const std::string& to) {
    return WaitStatus(SendRename(from, to));
  }
  int PosixRename(const std::string& from, const std::string& to) {
    return WaitStatus(SendPosixRename(from, to));
  }
  int SetStat(const std::string& path, const Attributes& attributes) {
    return WaitStatus(SendSetStat(path, attributes));
  }
  int FSetStat(const Handle& handle, const Attributes& attributes) {
    return WaitStatus(SendFSetStat(handle, attributes));
  }
  int OpenRead(const std::string& path, Handle& handle) {
    return WaitHandle(SendOpenRead(path), handle);
  }
  int CreateExclusive(const std::string& path, uint32_t mode, Handle& handle) {
    return WaitHandle(SendCreateExclusive(path, mode), handle);
  }
  int Close(const Handle& handle) { return WaitStatus(SendClose(handle)); }

  // "~" and "~/x" below the login's home, other paths as they are.
  int ResolveHome(const std::string& path, std::string& resolved);

  // Ends the session as a malformed reply does, for an answer that cannot
  // be true (a folder listing one name twice); EPROTO.
  int RefuseReply() { return Malformed(); }

 private:
  struct Reply {
    uint8_t type = 0;
    std::string body;  // after the id
  };
  // A request failed before it was sent.
  struct LocalFailure {
    int error;
    std::string text;
  };

  explicit Session(std::unique_ptr<Channel> channel) : channel_(std::move(channel)) {}
  int Handshake();
  PacketWriter Begin(uint8_t type);
  RequestId Send(PacketWriter& packet);
  // A request of one field.
  RequestId SendOne(uint8_t type, std::string_view path_or_handle);
  RequestId FailLocally(int error, std::string text);
  // The reply to `id`, keeping others that come first; its status when the
  // server answered with one that is not `expected`.
  int Wait(RequestId id, uint8_t expected, Reply& reply);
  // The reply to `id`, whatever it is.
  int Fetch(RequestId id, Reply& reply);
  // 0 for an OK status, else its error.
  int Status(const Reply& reply);
  int Malformed();
  int ChannelFailure();

  std::unique_ptr<Channel> channel_;
  std::string outgoing_;  // requests not sent yet, in order
  RequestId next_id_ = 0;
  // Sent and not answered yet: an answer to any other id is malformed, and
  // none is kept that was not asked for.
  std::unordered_set<RequestId> awaited_;
  std::unordered_map<RequestId, Reply> early_;
  std::unordered_map<RequestId, LocalFailure> local_failures_;
  std::unordered_set<RequestId> forgotten_;
  std::set<std::string> extensions_;
  uint32_t read_size_ = 32 * 1024;
  uint32_t write_size_ = 32 * 1024;
  std::optional<std::chrono::steady_clock::duration> round_trip_;
  std::string home_;
  std::string failure_;
  std::string server_message_;
};

}  // namespace tandemark::sftp
