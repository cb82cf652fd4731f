#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tandemark::platform {

// Where a folder's link count tells whether it holds subfolders: on file
// systems where each subfolder holds a ".." link to its folder (ext2, ext3
// and ext4, tmpfs, xfs), a folder with two links has none, so it need not be
// read to know it. Others (btrfs, FAT drivers in user space, network file
// systems) may report any count.
class SubfolderCounts {
 public:
  // The counts of the file system that holds `root`; none when its counts
  // tell nothing, or when it cannot be looked at.
  static std::optional<SubfolderCounts> Of(const std::string& root);

  // Whether `folder` is a folder on that file system (not a link, nor a
  // drive mounted below the root) whose count says it holds no subfolder;
  // false when that is not known.
  bool HoldsNoSubfolder(const std::string& folder) const;

 private:
  explicit SubfolderCounts(uint64_t file_system) : file_system_(file_system) {}

  uint64_t file_system_;  // the system's number of it
};

}  // namespace tandemark::platform
