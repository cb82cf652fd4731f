#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/fs/fs_types.h"

// The seam between the engine and a file system: one implementation per
// kind of file system (the local one, SFTP). Errors are errno values, so
// that every implementation reports in the same words.
namespace tandemark::fs {

class Folder;
class TemporaryRecord;
struct ListedFolder;

// What a copy needs to know of a file it reads or writes.
struct FileStatus {
  enum class Kind { kFile, kFolder, kOther };
  Kind kind = Kind::kOther;
  FileState state;
  int64_t accessed_ns = 0;  // [ns since 1970-01-01 UTC]
  // The 07777 bits: owner, group, others, set-id, sticky; none when the file
  // system did not tell them.
  std::optional<uint32_t> permissions;
};

// A file opened for reading.
class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  // 0 or an errno value.
  virtual int Status(FileStatus& status) = 0;
  // Up to `wanted` bytes from `offset`; `got` is 0 only at the end. 0 or an
  // errno value.
  virtual int Read(uint64_t offset, char* buffer, size_t wanted, size_t& got) = 0;
};

// A file being written under a temporary name (or none) in a target folder:
// it vanishes unless Publish() moves it into place. Every call returns 0 or
// an errno value; a write may be sent ahead and its failure told by a later
// call.
class TemporaryFile {
 public:
  virtual ~TemporaryFile() = default;
  virtual int Write(uint64_t offset, const char* data, size_t length) = 0;
  // The file reaches `length` bytes: a source that ends in a hole.
  virtual int Extend(uint64_t length) = 0;
  // EPERM, ENOSYS or EOPNOTSUPP: the file system keeps no permission bits.
  virtual int SetPermissions(uint32_t permissions) = 0;
  virtual int SetTimes(int64_t accessed_ns, int64_t modified_ns) = 0;
  // A file system that tells a failed write only when the file is closed (a
  // server on a network file system or with quotas) is closed by the first
  // call: it is the last look before Publish, and nothing is written after.
  virtual int Status(FileStatus& status) = 0;
  // Moves the file onto `name`, replacing what is there unless
  // `only_if_free`: EEXIST when the name is taken then.
  virtual int Publish(const std::string& name, bool only_if_free) = 0;
};

// An open folder of one file system. Names are single components in it;
// a link is never followed on the way to a folder. Errors are errno values
// or the failures of fs_types.h that none names.
class FolderAccess {
 public:
  virtual ~FolderAccess() = default;

  // The folder `parts` below this one, each level made first when `create`
  // and missing; `path` is the new folder's path for messages.
  virtual Folder Below(const std::vector<std::string>& parts, bool create,
                       std::string path) const = 0;

  // See ListFolder in fs.h.
  virtual std::vector<ListingEntry> List(HiddenEntries hidden_entries, bool with_archive_flag,
                                         bool uncached) const = 0;
  // Below() and List() for several folders, each given by its parts and its
  // path for messages; see ListFoldersBelow in fs.h. One after another
  // unless the file system can do better.
  virtual std::vector<ListedFolder> ListBelow(const std::vector<std::vector<std::string>>& parts,
                                              std::vector<std::string> paths,
                                              HiddenEntries hidden_entries,
                                              bool with_archive_flag) const;
  // Below() with `create` for several folders; see CreateFoldersBelow in
  // fs.h. One after another unless the file system can do better.
  virtual std::vector<Folder> CreateBelow(const std::vector<std::vector<std::string>>& parts,
                                          std::vector<std::string> paths) const;
  virtual ListingEntry LookUp(const std::string& name) const = 0;  // throw SyncError
  virtual TakenTarget LookUpTaken(const std::string& name) const = 0;
  virtual bool ClearArchiveFlag(const std::string& name, const FileState& state) const = 0;
  virtual bool IsReadOnly(const std::string& name) const = 0;
  virtual bool PathTaken(const std::string& name) const = 0;
  // Why what holds `name` may not be replaced by a copy, or nothing.
  virtual std::optional<std::string> ReplaceRefusal(const std::string& name) const = 0;

  // The folder's own permission bits (the 07777 ones).
  virtual std::optional<uint32_t> Permissions() const = 0;
  // False when refused; a server's folder tells only whether it was asked.
  virtual bool SetPermissions(uint32_t permissions) const = 0;

  // Which folder this is, the same when reached again in a run: the file
  // system's key, then the folder's within it.
  virtual std::optional<std::pair<uint64_t, uint64_t>> Identity() const = 0;
  // See TimeResolutions in fs.h.
  virtual int64_t TimeResolution() const = 0;
  // See AnswersByRoundTrip in fs.h.
  virtual bool AnswersByRoundTrip() const = 0;
  // Why the file system can no longer be reached in this run (a server that
  // went away), or nothing.
  virtual std::optional<std::string> Lost() const { return std::nullopt; }

  // A file, through a link to one; null with the errno value set.
  virtual std::unique_ptr<ReadableFile> OpenForReading(const std::string& name,
                                                       int& error) const = 0;
  // A new temporary file, noted in `record` when it gets a name and a
  // record is given; null with the errno value set.
  virtual std::unique_ptr<TemporaryFile> CreateTemporary(const TemporaryRecord* record,
                                                         int& error) const = 0;
  // See RemoveStaleTemporaries in fs.h.
  virtual void RemoveStaleTemporaries(const std::vector<std::string>& names,
                                      const TemporaryRecord& record) const = 0;
};

}  // namespace tandemark::fs
