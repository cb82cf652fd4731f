#include <fcntl.h>
#include <sys/stat.h>

#include <string>

#include "engine/fs.h"

namespace tandemark::fs {
namespace {

bool IsReadOnlyAt(int dir_fd, const std::string& name) {
  struct stat status {};
  if (fstatat(dir_fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(status.st_mode)) {
    return false;
  }
  return (status.st_mode & S_IWUSR) == 0;
}

bool PathTakenAt(int dir_fd, const std::string& name) {
  struct stat status {};
  return fstatat(dir_fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace

bool GiveFolderModeOf(const std::string& model, const std::string& folder) {
  struct stat status {};
  if (stat(model.c_str(), &status) != 0) return false;
  return chmod(folder.c_str(), status.st_mode & 07777) == 0;
}

bool GiveFolderModeOf(const Folder& model, const Folder& folder) {
  struct stat status {};
  if (fstat(model.fd(), &status) != 0) return false;
  // A folder handle is opened for its path only, which fchmod refuses.
  const std::string handle = "/proc/self/fd/" + std::to_string(folder.fd());
  return chmod(handle.c_str(), status.st_mode & 07777) == 0;
}

bool IsReadOnly(const std::string& path) { return IsReadOnlyAt(AT_FDCWD, path); }

bool IsReadOnly(const Folder& folder, const std::string& name) {
  return IsReadOnlyAt(folder.fd(), name);
}

bool PathTaken(const std::string& path) { return PathTakenAt(AT_FDCWD, path); }

bool PathTaken(const Folder& folder, const std::string& name) {
  return PathTakenAt(folder.fd(), name);
}

UniqueFd OpenForReading(const Folder& folder, const std::string& name) {
  return UniqueFd(openat(folder.fd(), name.c_str(), O_RDONLY | O_CLOEXEC));
}

}  // namespace tandemark::fs
