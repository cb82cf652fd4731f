#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "engine/fs/sftp/sftp_session.h"

// A file's content with many requests in flight, so that a transfer is not
// bound by the round trip time.
namespace tandemark::sftp {

// Reads [offset, offset + length) of an open file in order.
class FileReader {
 public:
  FileReader(Session& session, Handle handle, uint64_t offset, uint64_t length);
  // Waits for the answers still due.
  ~FileReader();
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  // The next bytes; 0 with `chunk` empty after the last. ENODATA when the
  // file ends before offset + length.
  int Next(std::string& chunk);
  // Sends as many reads as may be in flight, without waiting.
  void AskAhead();
  // Every byte has been asked for: a request sent now is handled after the
  // last read, unless an answer comes short.
  bool AskedAll() const { return next_offset_ >= end_; }

 private:
  struct Request {
    RequestId id;
    uint64_t offset;
    uint32_t length;
  };
  void Drain();

  Session& session_;
  Handle handle_;
  uint64_t next_offset_;  // of the first byte not yet asked for
  uint64_t end_;
  std::deque<Request> pending_;  // in file order
  int error_ = 0;
};

// Writes to an open file from an offset on, in pieces of the largest size
// the server takes.
class FileWriter {
 public:
  FileWriter(Session& session, Handle handle, uint64_t offset);
  // Waits for the answers still due.
  ~FileWriter();
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  // A failure may show in a later call than the data's.
  int Write(const char* data, size_t size);
  // Sends what is buffered, without waiting: a request sent after this one
  // is handled after the last write.
  void Send();
  // Writes what is buffered and waits for every answer.
  int Finish();

 private:
  void SendPiece(const char* data, uint32_t size);
  void WaitOldest();

  Session& session_;
  Handle handle_;
  uint64_t offset_;  // of the first byte not yet sent
  std::string buffer_;
  std::deque<RequestId> pending_;
  int error_ = 0;
};

}  // namespace tandemark::sftp
