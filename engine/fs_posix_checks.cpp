#include <sys/stat.h>

#include "engine/fs.h"

namespace tandemark::fs {

bool GiveFolderModeOf(const std::string& model, const std::string& folder) {
  struct stat status {};
  if (stat(model.c_str(), &status) != 0) return false;
  return chmod(folder.c_str(), status.st_mode & 07777) == 0;
}

bool IsReadOnly(const std::string& path) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0 || S_ISLNK(status.st_mode)) return false;
  return (status.st_mode & S_IWUSR) == 0;
}

bool PathTaken(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0;
}

}  // namespace tandemark::fs
