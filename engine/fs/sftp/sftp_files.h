#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/fs/folder_access.h"
#include "engine/fs/join_path.h"
#include "engine/fs/sftp/sftp_file_system.h"
#include "engine/fs/sftp/sftp_session.h"
#include "engine/fs/sftp/sftp_transfer.h"

// Files on an SFTP server as a copy reads and writes them: each holds a
// session of its own while open, and moves data with many requests in
// flight.
namespace tandemark::sftp {

// What a copy needs to know of a file, from the server's attributes: 0, or
// fs::kSizeNotTold or fs::kTimeNotTold where the server left out what the
// copy is made on. A guess would give a wrong copy that no later run mends.
int StatusOf(const Attributes& attributes, fs::FileStatus& status);

class SftpReadable final : public fs::ReadableFile {
 public:
  // Null with `error` set.
  static std::unique_ptr<SftpReadable> Open(std::unique_ptr<FileSystem::Lease> lease,
                                            const std::string& path, int& error);
  ~SftpReadable() override;

  int Status(fs::FileStatus& status) override;
  // Reads in order are answered from requests sent ahead; once all are
  // sent, so is the look that follows them, and the file is closed
  // without waiting.
  int Read(uint64_t offset, char* buffer, size_t wanted, size_t& got) override;

 private:
  SftpReadable(std::unique_ptr<FileSystem::Lease> lease, Handle handle, uint64_t size)
      : lease_(std::move(lease)), handle_(std::move(handle)), size_(size) {}
  Session& session() const { return *lease_->get(); }

  std::unique_ptr<FileSystem::Lease> lease_;
  Handle handle_;
  uint64_t size_;                             // when opened: the reads ahead stop there
  std::optional<fs::FileStatus> at_opening_;  // for the first look
  // Sent after the last read, for the look after them.
  std::optional<RequestId> look_after_reads_;
  std::optional<FileReader> reader_;
  uint64_t next_ = 0;  // the offset the reader is at
  std::string chunk_;
  size_t taken_ = 0;  // of chunk_
};

// Every change is sent ahead and its answer waited for together with the
// others at the next look (Status, Publish): a small copy costs three round
// trips, to make it, to write, stamp and close it, and to name it. The file
// is closed, and the close's answer checked, before it takes its name: a
// server on a network file system or with quotas tells a failed write only
// then. The name it takes is looked at with the rename, so that a server
// that answers OK without renaming cannot pass for one that did.
class SftpTemporary final : public fs::TemporaryFile {
 public:
  // A new temporary in `folder` (a path on the server), noted in `record`
  // under `place` when given; null with `error` set.
  static std::unique_ptr<SftpTemporary> Create(std::unique_ptr<FileSystem::Lease> lease,
                                               const std::string& folder, std::string place,
                                               const fs::TemporaryRecord* record, int& error);
  ~SftpTemporary() override;

  int Write(uint64_t offset, const char* data, size_t length) override;
  int Extend(uint64_t length) override;
  int SetPermissions(uint32_t permissions) override;
  int SetTimes(int64_t accessed_ns, int64_t modified_ns) override;
  // The first look closes the file: nothing is written after it.
  int Status(fs::FileStatus& status) override;
  // Without replacing: SFTP's own rename, which refuses a taken name;
  // replacing: OpenSSH's posix-rename, which a server without it refuses.
  // fs::kNotRenamed when the name does not hold the file written.
  int Publish(const std::string& name, bool only_if_free) override;

 private:
  SftpTemporary(std::unique_ptr<FileSystem::Lease> lease, std::string folder, std::string name,
                Handle handle)
      : lease_(std::move(lease)),
        folder_(std::move(folder)),
        name_(std::move(name)),
        handle_(std::move(handle)) {}
  Session& session() const { return *lease_->get(); }
  // Sends a change of attributes after every write sent so far.
  int Change(const Attributes& attributes);
  // Every request sent so far answered; 0 or the first failure.
  int Settle();
  // Everything written and the file closed; its state then.
  int Close(fs::FileStatus& status);
  // Where the file is now: its temporary name, or the name it took.
  std::string CurrentPath() const {
    return published_.empty() ? JoinPath(folder_, name_) : published_;
  }
  void Unnamed();

  std::unique_ptr<FileSystem::Lease> lease_;
  std::string folder_;
  std::string name_;       // empty once published
  std::string published_;  // the path it was published under
  Handle handle_;
  bool open_ = true;  // the handle
  std::optional<FileWriter> writer_;
  uint64_t next_ = 0;               // the offset the writer is at
  std::vector<RequestId> changes_;  // sent, not yet answered
  // As the file was closed: what its new name must show.
  std::optional<fs::FileStatus> at_closing_;
  // The status taken as the file was published, for the first look after.
  std::optional<fs::FileStatus> at_publishing_;
  const fs::TemporaryRecord* record_ = nullptr;
  std::string place_;  // of the folder, as noted
  std::string noted_;  // the name noted in the record, if any
};

}  // namespace tandemark::sftp
