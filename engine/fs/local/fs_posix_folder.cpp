#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <vector>

#include "engine/fs/local/fs_local.h"

namespace tandemark::fs {
namespace {

// O_PATH: a folder that may be written or entered but not listed is still
// reached (its listing, opened when wanted, is what fails).
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// One component, never through a link; -1 with errno on failure, ELOOP for
// a link. What is opened is what is classed: a second look at the name could
// meet another entry that a racing user swapped in meanwhile.
int OpenComponent(int parent, const std::string& name) {
  const int fd = openat(parent, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat own {};
  const int error = fstat(fd, &own) != 0   ? errno
                    : S_ISDIR(own.st_mode) ? 0
                    : S_ISLNK(own.st_mode) ? ELOOP
                                           : ENOTDIR;
  if (error == 0) return fd;
  close(fd);
  errno = error;
  return -1;
}

// The kernel resolves the whole name beneath `parent` in one call, refusing
// every link; -1 with errno ENOSYS where it cannot.
int OpenBeneath(int parent, const std::string& relative) {
  static std::atomic<bool> unsupported{false};
  if (unsupported.load(std::memory_order_relaxed)) {
    errno = ENOSYS;
    return -1;
  }
  open_how how{};
  how.flags = kFolderFlags;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  const long fd = syscall(SYS_openat2, parent, relative.c_str(), &how, sizeof how);
  if (fd < 0 && errno == ENOSYS) unsupported.store(true, std::memory_order_relaxed);
  return static_cast<int>(fd);
}

// The folders below `start`, each made first when `create`.
Folder CreateOrOpen(int start, const std::vector<std::string>& parts, bool create,
                    std::string path) {
  UniqueFd current(fcntl(start, F_DUPFD_CLOEXEC, 0));
  for (const std::string& part : parts) {
    if (current.get() < 0) break;
    int next = OpenComponent(current.get(), part);
    if (next < 0 && errno == ENOENT && create) {
      if (mkdirat(current.get(), part.c_str(), 0777) != 0 && errno != EEXIST) {
        return LocalFolder::Opened(UniqueFd(-1), std::move(path));
      }
      next = OpenComponent(current.get(), part);
    }
    if (next < 0) return LocalFolder::Opened(UniqueFd(-1), std::move(path));
    current = UniqueFd(next);
  }
  return LocalFolder::Opened(std::move(current), std::move(path));
}

}  // namespace

Folder LocalFolder::Opened(UniqueFd fd, std::string path) {
  const int error = fd.get() < 0 ? errno : 0;
  return Folder(std::make_shared<LocalFolder>(std::move(fd)), error, std::move(path));
}

Folder Folder::Open(const std::string& path) {
  return LocalFolder::Opened(UniqueFd(open(path.c_str(), kFolderFlags)), path);
}

Folder LocalFolder::Below(const std::vector<std::string>& parts, bool create,
                          std::string path) const {
  // "." is this folder itself (a ticked entry "/./docs"), and leads nowhere else.
  for (const std::string& part : parts) {
    if (part == ".") continue;
    if (const int error = NameError(part)) return Folder(nullptr, error, std::move(path));
  }
  if (create) return CreateOrOpen(fd(), parts, true, std::move(path));
  if (parts.empty()) return Opened(UniqueFd(fcntl(fd(), F_DUPFD_CLOEXEC, 0)), std::move(path));
  std::string joined;
  for (const std::string& part : parts) joined += (joined.empty() ? "" : "/") + part;
  UniqueFd found(OpenBeneath(fd(), joined));
  // A name beyond PATH_MAX is still reached one component at a time.
  if (found.get() >= 0 || (errno != ENOSYS && errno != ENAMETOOLONG)) {
    return Opened(std::move(found), std::move(path));
  }
  return CreateOrOpen(fd(), parts, false, std::move(path));
}

}  // namespace tandemark::fs
