#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string_view>

#include "engine/fs.h"
#include "engine/fs_posix_status.h"
#include "engine/unique_fd.h"

namespace tandemark::fs {
namespace {

constexpr size_t kFallbackBufferSize = 256 * 1024;  // [bytes]
// One call of copy_file_range at most; the kernel caps it lower anyway.
constexpr uint64_t kChunkLimit = uint64_t{1} << 30;  // [bytes]
constexpr char kTempPrefix[] = ".tandemark-";

CopyResult Refused(std::string reason) {
  CopyResult result;
  result.reason = std::move(reason);
  return result;
}

CopyResult Failure(int code) { return Refused(std::strerror(code)); }

int WriteAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    const ssize_t written = write(fd, data, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += written;
    length -= static_cast<size_t>(written);
  }
  return 0;
}

int ReadWrite(int in_fd, int out_fd, uint64_t offset, uint64_t length) {
  const std::unique_ptr<char[]> buffer(new char[kFallbackBufferSize]);
  while (offset < length) {
    const size_t wanted =
        static_cast<size_t>(std::min<uint64_t>(length - offset, kFallbackBufferSize));
    const ssize_t count = pread(in_fd, buffer.get(), wanted, static_cast<off_t>(offset));
    if (count < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (count == 0) break;
    if (const int error = WriteAll(out_fd, buffer.get(), static_cast<size_t>(count))) return error;
    offset += static_cast<uint64_t>(count);
  }
  return 0;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

constexpr char kTempLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr size_t kTempRandomLength = 6;
// A refused permission change leaves the target file system's default bits.
bool ModesRefused(int error) { return error == EPERM || error == ENOSYS || error == EOPNOTSUPP; }

std::string TempPath(const std::string& folder) {
  static std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<size_t> letter(0, sizeof kTempLetters - 2);
  std::string path = folder + "/" + kTempPrefix;
  for (size_t i = 0; i < kTempRandomLength; ++i) path += kTempLetters[letter(generator)];
  return path;
}

// An open temporary file in the target folder: an unnamed O_TMPFILE where the
// file system offers one, so that a killed run leaves nothing, else a named
// ".tandemark-" file. It vanishes unless Publish() moves it into place. A
// named one is locked for its whole life, so that no later run takes it for
// a killed copy's leftover while it is written.
class TempFile {
 public:
  explicit TempFile(const std::string& folder) : folder_(folder) {
    fd_ = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd_ >= 0 || (errno != EOPNOTSUPP && errno != EISDIR)) return;
    std::string pattern = folder + "/" + kTempPrefix + "XXXXXX";
    fd_ = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) return;
    flock(fd_, LOCK_EX);
    name_ = pattern;
  }
  ~TempFile() {
    if (fd_ >= 0) close(fd_);
    if (!name_.empty()) unlink(name_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  int fd() const { return fd_; }

  // Moves the file onto `target`, replacing what is there unless
  // `only_if_free`. 0 or an errno value: EEXIST when the name is taken.
  int Publish(const std::string& target, bool only_if_free) {
    if (name_.empty()) {
      // An unnamed file is linked straight onto a free name, which fails
      // rather than replace; only a replacement needs a name to rename.
      if (only_if_free) return Link(target);
      if (const int error = GiveName()) return error;
    }
    int error = Rename(target, only_if_free ? RENAME_NOREPLACE : 0);
    if (error == EINVAL && only_if_free) {
      // A file system that cannot rename without replacing: the name is
      // looked at just before.
      error = PathTaken(target) ? EEXIST : Rename(target, 0);
    }
    return error;
  }

 private:
  int Rename(const std::string& target, unsigned int flags) {
    if (renameat2(AT_FDCWD, name_.c_str(), AT_FDCWD, target.c_str(), flags) != 0) return errno;
    name_.clear();
    return 0;
  }

  // 0 or an errno value.
  int Link(const std::string& path) const {
    const std::string fd_path = "/proc/self/fd/" + std::to_string(fd_);
    return linkat(AT_FDCWD, fd_path.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0
               ? 0
               : errno;
  }

  int GiveName() {
    flock(fd_, LOCK_EX);
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string path = TempPath(folder_);
      const int error = Link(path);
      if (error == 0) name_ = std::move(path);
      if (error != EEXIST) return error;
    }
    return EEXIST;
  }

  std::string folder_;
  std::string name_;  // empty while the file has no name
  int fd_ = -1;
};

bool SameState(const struct stat& before, const struct stat& after) {
  return before.st_size == after.st_size && before.st_mtim.tv_sec == after.st_mtim.tv_sec &&
         before.st_mtim.tv_nsec == after.st_mtim.tv_nsec;
}

// Why `target` may not be replaced, or nothing. Checked on the permission
// bits, since root could write regardless.
std::optional<CopyResult> RefusedTarget(const std::string& target) {
  struct stat existing {};
  if (lstat(target.c_str(), &existing) != 0 || S_ISLNK(existing.st_mode)) return std::nullopt;
  if (const char* refusal = TargetRefusal(existing)) return Refused(refusal);
  if ((existing.st_mode & S_IWUSR) == 0) return Refused("read-only");
  return std::nullopt;
}

// No fsync before the rename: a crash may cost the new copy, but the rename
// of a completely written file keeps the old target or the new one whole on
// the usual Linux file systems, and a run stays fast.
CopyResult Copy(const std::string& source, const std::string& target, bool target_free,
                const TransferFn& transfer) {
  // O_NONBLOCK: opening a FIFO that replaced a listed file must not hang.
  const UniqueFd in(open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  const int in_fd = in.get();
  if (in_fd < 0) return Failure(errno);
  struct stat before {};
  if (fstat(in_fd, &before) != 0) return Failure(errno);
  if (!S_ISREG(before.st_mode)) return Failure(S_ISDIR(before.st_mode) ? EISDIR : EINVAL);
  if (!target_free) {
    if (auto refused = RefusedTarget(target)) return *refused;
  }

  TempFile temp(FolderOf(target));
  if (temp.fd() < 0) return Failure(errno);
  if (const int error = transfer(in_fd, temp.fd(), static_cast<uint64_t>(before.st_size))) {
    return Failure(error);
  }
  if (fchmod(temp.fd(), before.st_mode & 07777) != 0 && !ModesRefused(errno)) {
    return Failure(errno);
  }
  const timespec times[2] = {before.st_atim, before.st_mtim};
  if (futimens(temp.fd(), times) != 0) return Failure(errno);

  struct stat after {};
  if (fstat(in_fd, &after) != 0) return Failure(errno);
  if (!SameState(before, after)) return Refused("source changed during copy");

  if (const int error = temp.Publish(target, target_free)) {
    if (error != EEXIST || !target_free) return Failure(error);
    CopyResult taken;
    taken.target_taken = true;
    return taken;
  }
  CopyResult copied;
  copied.ok = true;
  copied.copied = StateOf(before);
  return copied;
}

}  // namespace

int TransferData(int in_fd, int out_fd, uint64_t length) {
  loff_t in_offset = 0;
  while (static_cast<uint64_t>(in_offset) < length) {
    const auto wanted = static_cast<size_t>(
        std::min<uint64_t>(length - static_cast<uint64_t>(in_offset), kChunkLimit));
    const ssize_t count = copy_file_range(in_fd, &in_offset, out_fd, nullptr, wanted, 0);
    if (count < 0) {
      if (errno == EINTR) continue;
      if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) {
        return ReadWrite(in_fd, out_fd, static_cast<uint64_t>(in_offset), length);
      }
      return errno;
    }
    // A source that shrank: the caller's second look at it notices.
    if (count == 0) break;
  }
  return 0;
}

CopyResult CopyFile(const std::string& source, const std::string& target,
                    const TransferFn& transfer) {
  return Copy(source, target, false, transfer);
}

CopyResult CopyNewFile(const std::string& source, const std::string& target,
                       const TransferFn& transfer) {
  return Copy(source, target, true, transfer);
}

bool IsTemporaryName(const std::string& name) {
  const std::string_view prefix = kTempPrefix;
  return name.size() == prefix.size() + kTempRandomLength && name.starts_with(prefix) &&
         name.find_first_not_of(kTempLetters, prefix.size()) == std::string::npos;
}

void RemoveStaleTemporaries(const std::string& folder, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (!IsTemporaryName(name)) continue;
    const std::string path = folder + "/" + name;
    const UniqueFd file(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat held {};
    if (file.get() < 0 || fstat(file.get(), &held) != 0 || !S_ISREG(held.st_mode)) continue;
    // A running copy holds its lock; a killed one held it no longer.
    if (flock(file.get(), LOCK_EX | LOCK_NB) != 0) continue;
    struct stat named {};
    if (lstat(path.c_str(), &named) != 0 || named.st_dev != held.st_dev ||
        named.st_ino != held.st_ino) {
      continue;
    }
    unlink(path.c_str());
  }
}

}  // namespace tandemark::fs
