#include "platform/drives.h"

#include <fcntl.h>
#include <mntent.h>
#include <sys/stat.h>

#include <cstdio>

namespace tandemark::platform {

std::string SystemDriveTable() { return "/etc/fstab"; }

std::vector<std::string> RemovableMediaFolders() { return {"/media/", "/run/media/"}; }

std::vector<std::string> MountPointsOf(const std::string& table) {
  std::vector<std::string> points;
  FILE* file = setmntent(table.c_str(), "r");
  if (file == nullptr) return points;
  mntent entry{};
  char buffer[8192];
  while (getmntent_r(file, &entry, buffer, sizeof buffer) != nullptr) {
    if (entry.mnt_dir[0] == '/') points.emplace_back(entry.mnt_dir);
  }
  endmntent(file);
  return points;
}

// A bind mount shares its device with its parent: only the kernel's mark
// (Linux 5.8 and later) tells it; before that kernel, a device of its own
// does.
bool IsMountPoint(const std::string& folder) {
  if (folder == "/") return true;
  struct statx here {};
  if (statx(AT_FDCWD, folder.c_str(), 0, STATX_TYPE, &here) != 0 || !S_ISDIR(here.stx_mode)) {
    return false;
  }
  if ((here.stx_attributes & here.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0) return true;
  struct statx parent {};
  if (statx(AT_FDCWD, (folder + "/..").c_str(), 0, STATX_TYPE, &parent) != 0) return false;
  return here.stx_dev_major != parent.stx_dev_major || here.stx_dev_minor != parent.stx_dev_minor;
}

}  // namespace tandemark::platform
