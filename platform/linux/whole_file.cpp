/*
 * Reads files whole and replaces them whole. WriteWholeFile checks that the target may be written,
 * fills a temporary from CreateTempBeside, copies the old permission bits, syncs it and only then
 * renames it over the target. A failure up to the rename removes the temporary and leaves the
 * target alone.
 */
#include "platform/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/linux/write_all.h"

namespace tandemark::platform {
namespace {

std::pair<std::string, std::string> SplitFolder(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// Creates a new, empty file beside `path` whose name begins with ".";
// its descriptor, or -1.
int CreateTempBeside(const std::string& path, std::string& temp_path) {
  const auto [folder, name] = SplitFolder(path);
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp_path =
        folder + "/." + name + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
    const int fd = open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // Only a name already taken is worth another try. O_EXCL makes open() report that as EEXIST
    // rather than reuse the file or follow a link there.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

std::optional<std::string> ReadWholeFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string data;
  char buffer[65536];
  for (;;) {
    const ssize_t count = read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    data.append(buffer, static_cast<size_t>(count));
  }
  close(fd);
  return data;
}

bool WriteWholeFile(const std::string& path, std::string_view data) {
  struct stat existing {};
  const bool exists = stat(path.c_str(), &existing) == 0;
  // The mode bits are tested as well because access() lets root write even a file of mode 0444.
  if (exists && (access(path.c_str(), W_OK) != 0 || (existing.st_mode & 0222) == 0)) {
    return false;
  }

  std::string temp_path;
  const int fd = CreateTempBeside(path, temp_path);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, data);
  // fchmod() is not subject to the umask, which may have cut bits from the mode given to open().
  if (ok && exists) ok = fchmod(fd, existing.st_mode & 07777) == 0;
  // The data has to reach the disk before the rename, or a crash could leave the name on an
  // incomplete file.
  ok = ok && fsync(fd) == 0;
  // close() stands first in the expression so that the descriptor is released even when an earlier
  // step failed.
  ok = close(fd) == 0 && ok;
  ok = ok && rename(temp_path.c_str(), path.c_str()) == 0;
  if (!ok) {
    unlink(temp_path.c_str());
    return false;
  }
  // Makes the rename itself survive a crash; the new content is in place
  // either way, so a failure here is not a refused write.
  const int folder_fd = open(SplitFolder(path).first.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd >= 0) {
    fsync(folder_fd);
    close(folder_fd);
  }
  return true;
}

}  // namespace tandemark::platform
