/*
 * Streams a file's content over a session with up to 16 requests unanswered at a time. The reader
 * queues ranges in file order and takes answers from the front; the writer cuts data into pieces
 * and waits for its oldest request only when the queue is full or at the end. In both, the first
 * error stays: nothing more is sent and later calls return it. A request's id is either waited for
 * or discarded, once.
 */
#include "engine/fs/sftp/sftp_transfer.h"

#include <algorithm>
#include <cerrno>

namespace tandemark::sftp {
namespace {

// Requests in flight: enough to keep a long link busy, few enough that the
// server's window rather than memory bounds them.
constexpr size_t kInFlight = 16;

}  // namespace

FileReader::FileReader(Session& session, Handle handle, uint64_t offset, uint64_t length)
    : session_(session), handle_(std::move(handle)), next_offset_(offset), end_(offset + length) {}

FileReader::~FileReader() { Drain(); }

void FileReader::Drain() {
  for (const Request& request : pending_) session_.Discard(request.id);
  pending_.clear();
}

void FileReader::AskAhead() {
  while (error_ == 0 && pending_.size() < kInFlight && next_offset_ < end_) {
    const uint32_t length =
        static_cast<uint32_t>(std::min<uint64_t>(session_.read_size(), end_ - next_offset_));
    pending_.push_back({session_.SendRead(handle_, next_offset_, length), next_offset_, length});
    next_offset_ += length;
  }
}

int FileReader::Next(std::string& chunk) {
  chunk.clear();
  if (error_ != 0) return error_;
  AskAhead();
  if (pending_.empty()) return 0;
  const Request request = pending_.front();
  pending_.pop_front();
  error_ = session_.WaitData(request.id, chunk);
  // An empty answer would ask for the same bytes for ever.
  if (error_ == 0 && chunk.empty()) error_ = ENODATA;
  if (error_ != 0) {
    chunk.clear();
    Drain();
    return error_;
  }
  // Surplus bytes lie past this request's range, so the next answer would repeat them.
  if (chunk.size() > request.length) chunk.resize(request.length);
  if (chunk.size() < request.length) {
    // A short answer: the rest comes before anything asked for later.
    const uint64_t offset = request.offset + chunk.size();
    const uint32_t length = request.length - static_cast<uint32_t>(chunk.size());
    // Of 32768 bytes asked at 0, 20000 came: 12768 are asked at 20000, ahead of the queue.
    pending_.push_front({session_.SendRead(handle_, offset, length), offset, length});
  }
  return 0;
}

FileWriter::FileWriter(Session& session, Handle handle, uint64_t offset)
    : session_(session), handle_(std::move(handle)), offset_(offset) {}

// Bytes still in the buffer are not sent here: only Send or Finish does that.
FileWriter::~FileWriter() {
  for (const RequestId id : pending_) session_.Discard(id);
}

void FileWriter::WaitOldest() {
  const RequestId id = pending_.front();
  pending_.pop_front();
  if (error_ != 0) {
    // The first error is kept, so this answer can no longer matter.
    session_.Discard(id);
  } else {
    error_ = session_.WaitStatus(id);
  }
}

void FileWriter::SendPiece(const char* data, uint32_t size) {
  if (pending_.size() >= kInFlight) WaitOldest();
  // The wait above may have just failed.
  if (error_ != 0) return;
  pending_.push_back(session_.SendWrite(handle_, offset_, data, size));
  offset_ += size;
}

int FileWriter::Write(const char* data, size_t size) {
  const size_t piece = session_.write_size();
  while (error_ == 0 && size > 0) {
    // Whole pieces go out without a copy into the buffer.
    if (buffer_.empty() && size >= piece) {
      SendPiece(data, static_cast<uint32_t>(piece));
      data += piece;
      size -= piece;
      continue;
    }
    // With pieces of 100, 30 buffered and 250 given: 70 fill the buffer, 100 go out directly, 80
    // stay buffered.
    const size_t taken = std::min(size, piece - buffer_.size());
    buffer_.append(data, taken);
    data += taken;
    size -= taken;
    if (buffer_.size() == piece) {
      SendPiece(buffer_.data(), static_cast<uint32_t>(piece));
      buffer_.clear();
    }
  }
  return error_;
}

void FileWriter::Send() {
  if (!buffer_.empty()) SendPiece(buffer_.data(), static_cast<uint32_t>(buffer_.size()));
  buffer_.clear();
}

int FileWriter::Finish() {
  Send();
  while (!pending_.empty()) WaitOldest();
  return error_;
}

}  // namespace tandemark::sftp
