/*
 * Speaks SFTP over a channel so that many requests can be in flight at once. A Send method numbers
 * a packet and queues it in `outgoing_`; a Wait method flushes the queue, receives packets until
 * the one with its id arrives, and decodes it. Answers to other requests are kept in `early_` for
 * their own waits, so waits may come in any order. Requests that cannot be sent get an id too and
 * fail when waited for. Once the channel has an error, waits report it.
 */
#include "engine/fs/sftp/sftp_session.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <limits>

#include "engine/fs/sftp/sftp_packets.h"

namespace tandemark::sftp {
namespace {

constexpr uint32_t kVersion = 3;
// [bytes] Requests wait to be sent together until an answer is waited for
// or this many are due: each SSH packet costs both sides a wake-up and its
// cryptography, and many small requests fit in one.
constexpr size_t kSentTogether = 64 * 1024;
constexpr const char* kPosixRename = "posix-rename@openssh.com";
constexpr const char* kLimits = "limits@openssh.com";
// [bytes] below the largest packet, for the fields around the data.
constexpr uint32_t kLargestData = kMaxPacket - 1024;

constexpr const char* kTimeOutOfRange = "SFTP cannot carry a time before 1970 or after 2106";

// The protocol's times are unsigned 32-bit seconds, so the last one that fits is 4294967295, in
// 2106.
bool FitsProtocolTime(int64_t seconds) {
  return seconds >= 0 && seconds <= std::numeric_limits<uint32_t>::max();
}

bool TimesFit(const Attributes& attributes) {
  return !attributes.has_times ||
         (FitsProtocolTime(attributes.modified_s) && FitsProtocolTime(attributes.accessed_s));
}

// Zero means that the server states no limit, so the fallback stays. The minimum is taken in 64
// bits before narrowing: a limit of 1000000 becomes 261120, which is 256 * 1024 - 1024.
uint32_t Limited(uint64_t limit, uint32_t fallback) {
  if (limit == 0) return fallback;
  return static_cast<uint32_t>(std::min<uint64_t>(limit, kLargestData));
}

}  // namespace

std::unique_ptr<Session> Session::Start(std::unique_ptr<Channel> channel, std::string& failure) {
  std::unique_ptr<Session> session(new Session(std::move(channel)));
  if (session->Handshake() != 0) {
    // Copied out because the session is destroyed on return.
    failure = session->failure_;
    return nullptr;
  }
  return session;
}

Session::~Session() = default;

// The version exchange carries no request ids, so it uses the channel directly; Begin, Send and
// Wait serve from the limits request on.
int Session::Handshake() {
  if (channel_->Send(PacketWriter(packet::kInit).U32(kVersion).Finish()) != 0) {
    return ChannelFailure();
  }
  std::string packet;
  if (channel_->Receive(packet, channel_->DeadlineFromNow()) != 0) return ChannelFailure();
  PacketReader version(packet);
  if (version.U8() != packet::kVersion || version.U32() != kVersion) return Malformed();
  // Ends for a cut-off packet too, as a failed read empties the reader.
  while (!version.at_end()) {
    extensions_.emplace(version.String());
    version.String();
  }
  if (version.malformed()) return Malformed();
  if (!Supports(kLimits)) return 0;
  PacketWriter request = Begin(packet::kExtended);
  Reply reply;
  // Taken before Wait, whose flush is what sends this small request, so the difference covers the
  // way there and back.
  const auto asked = std::chrono::steady_clock::now();
  if (int error = Wait(Send(request.String(kLimits)), packet::kExtendedReply, reply)) return error;
  round_trip_ = std::chrono::steady_clock::now() - asked;
  PacketReader limits(reply.body);
  // The reply's numbers come in a fixed order; this first one is read just to get to the read and
  // write limits.
  limits.U64();
  read_size_ = Limited(limits.U64(), read_size_);
  write_size_ = Limited(limits.U64(), write_size_);
  return limits.malformed() ? Malformed() : 0;
}

// Send registers the packet under the current `next_id_`, so a packet must be sent before another
// is begun or FailLocally is called. The first id is 1.
PacketWriter Session::Begin(uint8_t type) {
  PacketWriter packet(type);
  packet.U32(++next_id_);
  return packet;
}

RequestId Session::Send(PacketWriter& packet) {
  awaited_.insert(next_id_);
  outgoing_ += packet.Finish();
  // Two writes of the default 32 KiB already reach this size with their headers and leave without
  // a wait.
  if (outgoing_.size() >= kSentTogether) Flush();
  return next_id_;
}

void Session::Flush() {
  if (outgoing_.empty()) return;
  // A failed send shows when the answer is waited for.
  channel_->Send(outgoing_);
  outgoing_.clear();
}

RequestId Session::SendOne(uint8_t type, std::string_view path_or_handle) {
  PacketWriter packet = Begin(type);
  return Send(packet.String(path_or_handle));
}

// Takes an id like a sent request, so callers handle both alike and learn of the error from the
// wait.
RequestId Session::FailLocally(int error, std::string text) {
  local_failures_[++next_id_] = LocalFailure{error, std::move(text)};
  return next_id_;
}

int Session::ChannelFailure() {
  failure_ = channel_->failure();
  server_message_.clear();
  return channel_->error();
}

// Marks the channel itself as failed, since after one unreadable reply the rest of the stream
// cannot be relied on; later waits then stop in Fetch.
int Session::Malformed() {
  channel_->Fail(EPROTO);
  return ChannelFailure();
}

int Session::Wait(RequestId id, uint8_t expected, Reply& reply) {
  if (const int error = Fetch(id, reply)) return error;
  // Tested before the status case, so that WaitStatus, which expects a status, gets the reply
  // undecoded and calls Status itself.
  if (reply.type == expected) return 0;
  if (reply.type == packet::kStatus) return Status(reply);
  return Malformed();
}

int Session::Fetch(RequestId id, Reply& reply) {
  // Answers that came before the session broke are not given: every call
  // fails the same way from then on.
  if (channel_->error() != 0) return ChannelFailure();
  if (auto local = local_failures_.find(id); local != local_failures_.end()) {
    const int error = local->second.error;
    failure_ = std::move(local->second.text);
    server_message_.clear();
    local_failures_.erase(local);
    return error;
  }
  auto early = early_.find(id);
  // An answer already here needs no flush, and queued requests can go on gathering.
  if (early == early_.end()) Flush();
  const Channel::Deadline deadline = channel_->DeadlineFromNow();
  while (early == early_.end()) {
    std::string packet;
    if (channel_->Receive(packet, deadline) != 0) return ChannelFailure();
    PacketReader header(packet);
    const uint8_t type = header.U8();
    const RequestId answered = header.U32();
    // Erasing also catches a second answer to the same id, as the first one removed it.
    if (header.malformed() || awaited_.erase(answered) == 0) return Malformed();
    if (forgotten_.erase(answered) != 0) continue;
    // One byte of type and four of id, leaving the body that the Wait methods decode.
    packet.erase(0, 5);
    early = early_.emplace(answered, Reply{type, std::move(packet)}).first;
    // Back to end() so that the loop goes on. Waiting for 7 while 9 comes first stores 9, then
    // returns with 7; a later wait for 9 finds it in `early_` and receives nothing.
    if (answered != id) early = early_.end();
  }
  reply = std::move(early->second);
  early_.erase(early);
  return 0;
}

int Session::Status(const Reply& reply) {
  PacketReader reader(reply.body);
  const uint32_t code = reader.U32();
  // Kept for each status, while Failure() may show the system's text instead.
  server_message_ = reader.String();
  if (reader.malformed()) return Malformed();
  int error = EIO;
  switch (code) {
    case status::kOk:
      return 0;
    case status::kEof:
      failure_ = "End of file";
      // The end of a file or folder has its own error, so that readers can tell it from a failure.
      return ENODATA;
    case status::kNoSuchFile:
      error = ENOENT;
      break;
    case status::kPermissionDenied:
      error = EACCES;
      break;
    case status::kOpUnsupported:
      error = ENOTSUP;
      break;
    default:
      failure_ = server_message_.empty() ? "Failure" : server_message_;
      return EIO;
  }
  failure_ = std::strerror(error);
  return error;
}

void Session::Discard(RequestId id) {
  // Copies, since Fetch may overwrite both; a cleanup request can thus be discarded without hiding
  // the error that led to it.
  const std::string failure = failure_;
  const std::string server_message = server_message_;
  Reply reply;
  Fetch(id, reply);
  failure_ = failure;
  server_message_ = server_message;
}

// The answer may be a local failure, already here, or still to come. In the last case the id stays
// in `awaited_` as well, so that Fetch accepts the answer before dropping it.
void Session::Forget(RequestId id) {
  if (local_failures_.erase(id) != 0) return;
  if (early_.erase(id) != 0) return;
  forgotten_.insert(id);
}

RequestId Session::SendLStat(const std::string& path) { return SendOne(packet::kLStat, path); }

RequestId Session::SendStat(const std::string& path) { return SendOne(packet::kStat, path); }

RequestId Session::SendFStat(const Handle& handle) { return SendOne(packet::kFStat, handle.bytes); }

RequestId Session::SendRealPath(const std::string& path) {
  return SendOne(packet::kRealPath, path);
}

RequestId Session::SendMakeFolder(const std::string& path, uint32_t mode) {
  Attributes attributes;
  attributes.has_mode = true;
  attributes.mode = mode;
  PacketWriter packet = Begin(packet::kMkDir);
  return Send(packet.String(path).Attrs(attributes));
}

RequestId Session::SendRemove(const std::string& path) { return SendOne(packet::kRemove, path); }

RequestId Session::SendRemoveFolder(const std::string& path) {
  return SendOne(packet::kRmDir, path);
}

RequestId Session::SendRename(const std::string& from, const std::string& to) {
  PacketWriter packet = Begin(packet::kRename);
  return Send(packet.String(from).String(to));
}

RequestId Session::SendPosixRename(const std::string& from, const std::string& to) {
  // Checked before Begin, as FailLocally takes the next id itself.
  if (!Supports(kPosixRename)) return FailLocally(ENOTSUP, std::strerror(ENOTSUP));
  PacketWriter packet = Begin(packet::kExtended);
  return Send(packet.String(kPosixRename).String(from).String(to));
}

RequestId Session::SendSetStat(const std::string& path, const Attributes& attributes) {
  // The writer would cut the value to 32 bits: -1 would arrive as 4294967295, a time in 2106.
  if (!TimesFit(attributes)) return FailLocally(EOVERFLOW, kTimeOutOfRange);
  PacketWriter packet = Begin(packet::kSetStat);
  return Send(packet.String(path).Attrs(attributes));
}

RequestId Session::SendFSetStat(const Handle& handle, const Attributes& attributes) {
  if (!TimesFit(attributes)) return FailLocally(EOVERFLOW, kTimeOutOfRange);
  PacketWriter packet = Begin(packet::kFSetStat);
  return Send(packet.String(handle.bytes).Attrs(attributes));
}

RequestId Session::SendOpenRead(const std::string& path) {
  PacketWriter packet = Begin(packet::kOpen);
  // Empty attributes still write their flag word, zero, which the packet must have.
  return Send(packet.String(path).U32(open_flag::kRead).Attrs({}));
}

RequestId Session::SendCreateExclusive(const std::string& path, uint32_t mode) {
  Attributes attributes;
  attributes.has_mode = true;
  attributes.mode = mode;
  PacketWriter packet = Begin(packet::kOpen);
  return Send(packet.String(path)
                  .U32(open_flag::kWrite | open_flag::kCreate | open_flag::kExclusive)
                  .Attrs(attributes));
}

RequestId Session::SendOpenFolder(const std::string& path) {
  return SendOne(packet::kOpenDir, path);
}

RequestId Session::SendClose(const Handle& handle) { return SendOne(packet::kClose, handle.bytes); }

RequestId Session::SendRead(const Handle& handle, uint64_t offset, uint32_t length) {
  PacketWriter packet = Begin(packet::kRead);
  return Send(packet.String(handle.bytes).U64(offset).U32(length));
}

RequestId Session::SendWrite(const Handle& handle, uint64_t offset, const char* data,
                             uint32_t size) {
  PacketWriter packet = Begin(packet::kWrite);
  // The bytes are copied into the packet, so `data` may be reused as soon as this returns, even
  // though the request may still be queued.
  return Send(packet.String(handle.bytes).U64(offset).String(std::string_view(data, size)));
}

RequestId Session::SendReadFolder(const Handle& handle) {
  return SendOne(packet::kReadDir, handle.bytes);
}

int Session::WaitStatus(RequestId id) {
  Reply reply;
  if (int error = Wait(id, packet::kStatus, reply)) return error;
  return Status(reply);
}

int Session::WaitAttributes(RequestId id, Attributes& attributes) {
  Reply reply;
  if (int error = Wait(id, packet::kAttrs, reply)) return error;
  PacketReader reader(reply.body);
  attributes = reader.Attrs();
  return reader.malformed() ? Malformed() : 0;
}

int Session::WaitHandle(RequestId id, Handle& handle) {
  Reply reply;
  if (int error = Wait(id, packet::kHandle, reply)) return error;
  PacketReader reader(reply.body);
  handle.bytes = reader.String();
  return reader.malformed() ? Malformed() : 0;
}

int Session::WaitPath(RequestId id, std::string& path) {
  Reply reply;
  if (int error = Wait(id, packet::kName, reply)) return error;
  PacketReader reader(reply.body);
  const uint32_t count = reader.U32();
  path = reader.String();
  // Just the first name is used, and an answer without one is malformed, not an empty path.
  return reader.malformed() || count == 0 ? Malformed() : 0;
}

int Session::WaitData(RequestId id, std::string& data) {
  Reply reply;
  if (int error = Wait(id, packet::kData, reply)) return error;
  PacketReader reader(reply.body);
  data = reader.String();
  return reader.malformed() ? Malformed() : 0;
}

int Session::WaitEntries(RequestId id, std::vector<Entry>& entries) {
  Reply reply;
  if (int error = Wait(id, packet::kName, reply)) return error;
  PacketReader reader(reply.body);
  const uint32_t count = reader.U32();
  // A body too short to hold the count also reads as zero; the malformed check keeps that from
  // passing for the folder's end.
  if (count == 0 && !reader.malformed()) {
    failure_ = "End of file";
    return ENODATA;
  }
  for (uint32_t left = count; left > 0 && !reader.malformed(); --left) {
    Entry entry;
    entry.name = reader.String();
    reader.String();  // the long name, for people
    entry.attributes = reader.Attrs();
    // An answer with just these two names returns 0 and adds nothing, which is not the end: the
    // caller reads on.
    if (entry.name != "." && entry.name != "..") entries.push_back(std::move(entry));
  }
  return reader.malformed() ? Malformed() : 0;
}

int Session::ResolveHome(const std::string& path, std::string& resolved) {
  // Another user's home, as in "~name/x", is not resolved and passes through as a plain path.
  if (path != "~" && !path.starts_with("~/")) {
    resolved = path;
    return 0;
  }
  // The server starts in the login's home.
  if (home_.empty()) {
    if (int error = RealPath(".", home_)) return error;
  }
  // With the home "/home/u", "~/x" becomes "/home/u/x". With the home "/", joining would give
  // "//x", so the part after "~" is used alone; a bare "~" has nothing after it and takes the home
  // itself.
  resolved = home_ == "/" && path != "~" ? path.substr(1) : home_ + path.substr(1);
  return 0;
}

}  // namespace tandemark::sftp
