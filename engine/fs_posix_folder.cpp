#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "engine/fs.h"
#include "engine/join_path.h"

namespace tandemark::fs {
namespace {

// O_PATH: a folder that may be written or entered but not listed is still
// reached (its listing, opened when wanted, is what fails).
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// Each component of a relative folder name, empty ones (a doubled "/") left
// out.
std::vector<std::string> Components(std::string_view relative) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= relative.size()) {
    size_t end = relative.find('/', start);
    if (end == std::string_view::npos) end = relative.size();
    if (end > start) parts.emplace_back(relative.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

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

std::string JoinedPath(const std::string& folder, std::string_view relative) {
  while (relative.starts_with('/')) relative.remove_prefix(1);
  return relative.empty() ? folder : JoinPath(folder, relative);
}

}  // namespace

Folder Folder::Open(const std::string& path) {
  UniqueFd fd(open(path.c_str(), kFolderFlags));
  const int error = fd.get() < 0 ? errno : 0;
  return Folder(std::move(fd), error, path);
}

Folder Folder::Below(const std::string& relative) const {
  std::string path = JoinedPath(path_, relative);
  if (!valid()) return Folder(UniqueFd(-1), error_, std::move(path));
  const std::vector<std::string> parts = Components(relative);
  if (parts.empty()) {
    UniqueFd copy(fcntl(fd(), F_DUPFD_CLOEXEC, 0));
    const int error = copy.get() < 0 ? errno : 0;
    return Folder(std::move(copy), error, std::move(path));
  }
  std::string joined;
  for (const std::string& part : parts) joined += (joined.empty() ? "" : "/") + part;
  UniqueFd found(OpenBeneath(fd(), joined));
  // A name beyond PATH_MAX is still reached one component at a time.
  if (found.get() >= 0 || (errno != ENOSYS && errno != ENAMETOOLONG)) {
    const int error = found.get() < 0 ? errno : 0;
    return Folder(std::move(found), error, std::move(path));
  }
  return CreateOrOpen(*this, parts, false, std::move(path));
}

Folder Folder::CreateBelow(const std::string& relative) const {
  std::string path = JoinedPath(path_, relative);
  if (!valid()) return Folder(UniqueFd(-1), error_, std::move(path));
  return CreateOrOpen(*this, Components(relative), true, std::move(path));
}

Folder Folder::CreateOrOpen(const Folder& start, const std::vector<std::string>& parts, bool create,
                            std::string path) {
  UniqueFd current(fcntl(start.fd(), F_DUPFD_CLOEXEC, 0));
  for (const std::string& part : parts) {
    if (current.get() < 0) break;
    int next = OpenComponent(current.get(), part);
    if (next < 0 && errno == ENOENT && create) {
      if (mkdirat(current.get(), part.c_str(), 0777) != 0 && errno != EEXIST) {
        return Folder(UniqueFd(-1), errno, std::move(path));
      }
      next = OpenComponent(current.get(), part);
    }
    if (next < 0) return Folder(UniqueFd(-1), errno, std::move(path));
    current = UniqueFd(next);
  }
  const int error = current.get() < 0 ? errno : 0;
  return Folder(std::move(current), error, std::move(path));
}

std::string FolderFailure(const Folder& folder) {
  if (folder.error() == ELOOP) return "not a folder";
  return std::strerror(folder.error());
}

}  // namespace tandemark::fs
