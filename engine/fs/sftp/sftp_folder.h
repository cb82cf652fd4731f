#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/fs/folder_access.h"
#include "engine/fs/fs.h"
#include "engine/fs/sftp/sftp_file_system.h"

namespace tandemark::sftp {

// A folder on an SFTP server, named by its path there. The protocol has no
// handles for folders: each request names the path again, and a link is
// told from a folder by LSTAT before a level is entered.
class SftpFolder final : public fs::FolderAccess {
 public:
  SftpFolder(std::shared_ptr<FileSystem> system, std::string path)
      : system_(std::move(system)), path_(std::move(path)) {}

  // The folder at `path` (absolute on the server): links on the way are
  // followed, as for a root the user named; with `create`, every missing
  // level is made first.
  static fs::Folder Reach(std::shared_ptr<FileSystem> system, Session& session,
                          const std::string& path, bool create, std::string shown_path);

  fs::Folder Below(const std::vector<std::string>& parts, bool create,
                   std::string path) const override;
  std::vector<fs::ListingEntry> List(fs::HiddenEntries hidden_entries, bool with_archive_flag,
                                     bool uncached) const override;
  // The requests of all the folders in flight together, on one session.
  std::vector<fs::ListedFolder> ListBelow(const std::vector<std::vector<std::string>>& parts,
                                          std::vector<std::string> paths,
                                          fs::HiddenEntries hidden_entries,
                                          bool with_archive_flag) const override;
  // The requests of one depth of all the folders in flight together.
  std::vector<fs::Folder> CreateBelow(const std::vector<std::vector<std::string>>& parts,
                                      std::vector<std::string> paths) const override;
  fs::ListingEntry LookUp(const std::string& name) const override;  // throw SyncError
  fs::TakenTarget LookUpTaken(const std::string& name) const override;
  bool ClearArchiveFlag(const std::string& name, const fs::FileState& state) const override;
  bool IsReadOnly(const std::string& name) const override;
  bool PathTaken(const std::string& name) const override;
  std::optional<std::string> ReplaceRefusal(const std::string& name) const override;
  std::optional<uint32_t> Permissions() const override;
  bool SetPermissions(uint32_t permissions) const override;
  std::optional<std::pair<uint64_t, uint64_t>> Identity() const override;
  int64_t TimeResolution() const override;
  bool AnswersByRoundTrip() const override;
  std::optional<std::string> Lost() const override;
  std::unique_ptr<fs::ReadableFile> OpenForReading(const std::string& name,
                                                   int& error) const override;
  std::unique_ptr<fs::TemporaryFile> CreateTemporary(const fs::TemporaryRecord* record,
                                                     int& error) const override;
  void RemoveStaleTemporaries(const std::vector<std::string>& names,
                              const fs::TemporaryRecord& record) const override;

 private:
  // Below() for several folders.
  std::vector<fs::Folder> ReachBelow(const std::vector<std::vector<std::string>>& parts,
                                     std::vector<std::string> paths, bool create) const;
  std::string PathOf(const std::string& name) const;
  // The entry's own attributes (a link not followed); 0 or an errno value.
  int Own(const std::string& name, Attributes& attributes) const;

  std::shared_ptr<FileSystem> system_;
  std::string path_;  // on the server
};

}  // namespace tandemark::sftp
