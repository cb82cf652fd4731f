/*
 * Answers questions about an open folder and the names in it from a fresh stat, without opening
 * files; only SetPermissions changes anything. Names pass NameError first, and a link is judged as
 * itself, never by its target.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "engine/fs/local/fs_local.h"
#include "engine/fs/local/fs_posix_status.h"

namespace tandemark::fs {

std::optional<uint32_t> LocalFolder::Permissions() const {
  struct stat status {};
  if (fstat(fd(), &status) != 0) return std::nullopt;
  return status.st_mode & 07777;
}

bool LocalFolder::SetPermissions(uint32_t permissions) const {
  // A folder handle is opened for its path only, which fchmod refuses.
  const std::string handle = "/proc/self/fd/" + std::to_string(fd());
  // chmod follows the /proc link to the folder itself.
  return chmod(handle.c_str(), permissions & 07777) == 0;
}

std::optional<std::pair<uint64_t, uint64_t>> LocalFolder::Identity() const {
  struct stat status {};
  if (fstat(fd(), &status) != 0) return std::nullopt;
  // Inode numbers repeat across devices, so only the pair identifies a folder.
  return std::pair<uint64_t, uint64_t>{status.st_dev, status.st_ino};
}

bool LocalFolder::IsReadOnly(const std::string& name) const {
  struct stat status {};
  if (NameError(name) != 0 || fstatat(fd(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
      S_ISLNK(status.st_mode)) {
    return false;
  }
  return (status.st_mode & S_IWUSR) == 0;
}

bool LocalFolder::PathTaken(const std::string& name) const {
  struct stat status {};
  // A dangling link also takes the name, since it is not followed.
  return NameError(name) == 0 && fstatat(fd(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

// Checked on the permission bits, since root could write regardless.
std::optional<std::string> LocalFolder::ReplaceRefusal(const std::string& name) const {
  if (const int error = NameError(name)) return std::strerror(error);
  struct stat existing {};
  if (fstatat(fd(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) != 0 ||
      S_ISLNK(existing.st_mode)) {
    // A missing name or a link gives no refusal, whatever mode the link's target has.
    return std::nullopt;
  }
  if (const char* refusal = TargetRefusal(existing)) return refusal;
  // Mode 0464 is refused too: only the owner's bit counts.
  if ((existing.st_mode & S_IWUSR) == 0) return "read-only";
  return std::nullopt;
}

}  // namespace tandemark::fs
