#pragma once

#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/fs/folder_access.h"
#include "engine/fs/fs.h"
#include "engine/fs/local/unique_fd.h"

// The local file system, reached through descriptors: folders are opened
// once and files named relative to them.
namespace tandemark::fs {

class LocalFolder final : public FolderAccess {
 public:
  explicit LocalFolder(UniqueFd fd) : fd_(std::move(fd)) {}

  // An open folder, or an invalid one with errno's value.
  static Folder Opened(UniqueFd fd, std::string path);

  int fd() const { return fd_.get(); }

  Folder Below(const std::vector<std::string>& parts, bool create, std::string path) const override;
  std::vector<ListingEntry> List(HiddenEntries hidden_entries, bool with_archive_flag,
                                 bool uncached) const override;
  ListingEntry LookUp(const std::string& name) const override;  // throw SyncError
  TakenTarget LookUpTaken(const std::string& name) const override;
  bool ClearArchiveFlag(const std::string& name, const FileState& state) const override;
  bool IsReadOnly(const std::string& name) const override;
  bool PathTaken(const std::string& name) const override;
  std::optional<std::string> ReplaceRefusal(const std::string& name) const override;
  std::optional<uint32_t> Permissions() const override;
  bool SetPermissions(uint32_t permissions) const override;
  std::optional<std::pair<uint64_t, uint64_t>> Identity() const override;
  int64_t TimeResolution() const override;
  bool AnswersByRoundTrip() const override;
  std::unique_ptr<ReadableFile> OpenForReading(const std::string& name, int& error) const override;
  std::unique_ptr<TemporaryFile> CreateTemporary(const TemporaryRecord* record,
                                                 int& error) const override;
  void RemoveStaleTemporaries(const std::vector<std::string>& names,
                              const TemporaryRecord& record) const override;

 private:
  UniqueFd fd_;
};

// 0, or EINVAL for a name that is not one component, asked by every call
// that takes a name before the system sees it: a "/" would lead out of the
// folder, an absolute name would ignore the folder, and a NUL byte would
// cut the name short. A name may come from another machine that lies.
inline int NameError(const std::string& name) { return IsFileName(name) ? 0 : EINVAL; }

// The descriptor of a local file opened for reading or writing; -1 for a
// file of another file system.
int DescriptorOf(const ReadableFile& file);
int DescriptorOf(const TemporaryFile& file);

// TransferDataWatched between two local descriptors: holes stay holes and
// the kernel copies where it can.
int TransferDescriptors(int in_fd, int out_fd, uint64_t length, const ChunkWatch& watch);

}  // namespace tandemark::fs
