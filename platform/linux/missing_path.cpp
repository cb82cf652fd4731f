/*
 * Failures other than an absent name, such as denied permission, give false; a dangling link
 * counts as missing.
 */
#include "platform/missing_path.h"

#include <sys/stat.h>

#include <cerrno>

namespace tandemark::platform {

bool PathMissing(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

}  // namespace tandemark::platform
