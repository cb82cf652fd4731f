/*
 * Judges by link count alone whether a folder holds subfolders. Of accepts only file system types
 * whose counts can tell, and keeps the device number. HoldsNoSubfolder answers false for a folder
 * on another device.
 */
#include "platform/subfolder_counts.h"

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>

namespace tandemark::platform {

std::optional<SubfolderCounts> SubfolderCounts::Of(const std::string& root) {
  struct statfs system {};
  struct stat status {};
  if (statfs(root.c_str(), &system) != 0 || stat(root.c_str(), &status) != 0) return std::nullopt;
  switch (system.f_type) {
    case EXT4_SUPER_MAGIC:  // ext2 and ext3 too
    case TMPFS_MAGIC:
    case XFS_SUPER_MAGIC:
      return SubfolderCounts(status.st_dev);
    default:
      return std::nullopt;
  }
}

bool SubfolderCounts::HoldsNoSubfolder(const std::string& folder) const {
  struct stat status {};
  // The two links are the folder's name in its parent and its own "."; one subfolder's ".." would
  // make it 3.
  return lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
         status.st_dev == file_system_ && status.st_nlink == 2;
}

}  // namespace tandemark::platform
