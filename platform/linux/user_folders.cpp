/*
 * Finds the user's settings folder from the environment, with the password database as a fallback
 * for the home folder, and wraps the calls that make a folder and test its write permission.
 */
#include "platform/user_folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace tandemark::platform {
namespace {

std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

std::string UserConfigFolder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') return WithSlash(xdg);
  const char* home = std::getenv("HOME");
  std::string home_folder = home != nullptr && home[0] != '\0' ? home : "";
  if (home_folder.empty()) {
    const passwd* user = getpwuid(getuid());
    if (user != nullptr && user->pw_dir != nullptr) home_folder = user->pw_dir;
  }
  // "/home/a" gives "/home/a/.config/"; when no home is found, the empty string becomes "/" and
  // the result is "/.config/".
  return WithSlash(home_folder) + ".config/";
}

int MakePrivateFolder(const std::string& path) {
  // Makes one level only: a missing parent gives ENOENT.
  return mkdir(path.c_str(), 0700) == 0 ? 0 : errno;
}

bool CanWriteFolder(const std::string& folder) { return access(folder.c_str(), W_OK) == 0; }

}  // namespace tandemark::platform
