/*
 * Looks up and opens entries, and copies a folder's mode, through open folder descriptors, so a
 * folder's own path is not needed.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <string>

#include "engine/fs.h"

namespace tandemark::fs {

bool GiveFolderModeOf(const Folder& model, const Folder& folder) {
  struct stat status {};
  if (fstat(model.fd(), &status) != 0) return false;
  // A folder handle is opened for its path only, which fchmod refuses.
  const std::string handle = "/proc/self/fd/" + std::to_string(folder.fd());
  // The mask drops the file type and keeps the setuid, setgid and sticky bits along with the
  // permissions.
  return chmod(handle.c_str(), status.st_mode & 07777) == 0;
}

bool IsReadOnly(const Folder& folder, const std::string& name) {
  struct stat status {};
  // An entry that cannot be looked up counts as not read-only, like a link.
  if (fstatat(folder.fd(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
      S_ISLNK(status.st_mode)) {
    return false;
  }
  return (status.st_mode & S_IWUSR) == 0;
}

bool PathTaken(const Folder& folder, const std::string& name) {
  struct stat status {};
  return fstatat(folder.fd(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

UniqueFd OpenForReading(const Folder& folder, const std::string& name) {
  return UniqueFd(openat(folder.fd(), name.c_str(), O_RDONLY | O_CLOEXEC));
}

}  // namespace tandemark::fs
