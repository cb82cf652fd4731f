#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string_view>

#include "engine/fs.h"
#include "engine/fs_posix_status.h"
#include "engine/temporary_record.h"
#include "engine/unique_fd.h"

namespace tandemark::fs {
namespace {

constexpr size_t kFallbackBufferSize = 256 * 1024;  // [bytes]
// One call of copy_file_range at most; the kernel caps it lower anyway.
constexpr uint64_t kChunkLimit = uint64_t{1} << 30;  // [bytes]
// One chunk of a watched copy: a second or less even on a slow USB stick.
constexpr uint64_t kWatchedChunkLimit = uint64_t{4} << 20;  // [bytes]
constexpr char kTempPrefix[] = ".tandemark-";
constexpr char kTempLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr size_t kTempRandomLength = 6;
// What a transfer returns when the source ended before the size it had when
// opened: a stale size of a FUSE or network file system's cache, or a file
// that shrank. Never padded into a copy.
constexpr int kSourceEndedEarly = ENODATA;
constexpr char kSourceChanged[] = "source changed during copy";

CopyResult Refused(std::string reason) {
  CopyResult result;
  result.reason = std::move(reason);
  return result;
}

CopyResult Failure(int code) { return Refused(std::strerror(code)); }

// A refused permission change leaves the target file system's default bits.
bool ModesRefused(int error) { return error == EPERM || error == ENOSYS || error == EOPNOTSUPP; }

int WriteAllAt(int fd, const char* data, size_t length, uint64_t offset) {
  while (length > 0) {
    const ssize_t written = pwrite(fd, data, length, static_cast<off_t>(offset));
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += written;
    offset += static_cast<uint64_t>(written);
    length -= static_cast<size_t>(written);
  }
  return 0;
}

// [offset, end) through a buffer, to the same offsets.
int ReadWrite(int in_fd, int out_fd, uint64_t offset, uint64_t end, const ChunkWatch& watch) {
  const std::unique_ptr<char[]> buffer(new char[kFallbackBufferSize]);
  while (offset < end) {
    const size_t wanted =
        static_cast<size_t>(std::min<uint64_t>(end - offset, kFallbackBufferSize));
    const ssize_t count = pread(in_fd, buffer.get(), wanted, static_cast<off_t>(offset));
    if (count < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (count == 0) return kSourceEndedEarly;
    if (const int error = WriteAllAt(out_fd, buffer.get(), static_cast<size_t>(count), offset)) {
      return error;
    }
    offset += static_cast<uint64_t>(count);
    if (watch && !watch(offset)) return ECANCELED;
  }
  return 0;
}

// [offset, end) to the same offsets, by the kernel where it can.
int CopyRange(int in_fd, int out_fd, uint64_t offset, uint64_t end, const ChunkWatch& watch) {
  const uint64_t chunk_limit = watch ? kWatchedChunkLimit : kChunkLimit;
  loff_t in_offset = static_cast<loff_t>(offset);
  loff_t out_offset = in_offset;
  while (static_cast<uint64_t>(in_offset) < end) {
    const auto wanted = static_cast<size_t>(
        std::min<uint64_t>(end - static_cast<uint64_t>(in_offset), chunk_limit));
    const ssize_t count = copy_file_range(in_fd, &in_offset, out_fd, &out_offset, wanted, 0);
    if (count < 0) {
      if (errno == EINTR) continue;
      if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) {
        return ReadWrite(in_fd, out_fd, static_cast<uint64_t>(in_offset), end, watch);
      }
      return errno;
    }
    if (count == 0) return kSourceEndedEarly;
    if (watch && !watch(static_cast<uint64_t>(in_offset))) return ECANCELED;
  }
  return 0;
}

// A source that ends in a hole: the copy is given its full size, by a
// hole where the file system allows one, else by zeros (FAT drivers refuse
// to change a size).
int EndWithHole(int out_fd, uint64_t length) {
  struct stat written {};
  if (fstat(out_fd, &written) != 0) return errno;
  auto size = static_cast<uint64_t>(written.st_size);
  if (size >= length || ftruncate(out_fd, static_cast<off_t>(length)) == 0) return 0;
  const std::unique_ptr<char[]> zeros(new char[kFallbackBufferSize]());
  while (size < length) {
    const auto count = static_cast<size_t>(std::min<uint64_t>(length - size, kFallbackBufferSize));
    if (const int error = WriteAllAt(out_fd, zeros.get(), count, size)) return error;
    size += count;
  }
  return 0;
}

std::string TempName() {
  // One a thread: copies run on several.
  thread_local std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<size_t> letter(0, sizeof kTempLetters - 2);
  std::string name = kTempPrefix;
  for (size_t i = 0; i < kTempRandomLength; ++i) name += kTempLetters[letter(generator)];
  return name;
}

// The full path of an open folder, as the kernel knows it: the same folder
// reached again by another run names the same place.
std::string PlaceOf(const Folder& folder) {
  const std::string handle = "/proc/self/fd/" + std::to_string(folder.fd());
  char place[PATH_MAX];
  const ssize_t length = readlink(handle.c_str(), place, sizeof place);
  return length > 0 && static_cast<size_t>(length) < sizeof place ? std::string(place, length)
                                                                  : std::string();
}

// An open temporary file in the target folder: an unnamed O_TMPFILE where the
// file system offers one, so that a killed run leaves nothing, else a named
// ".tandemark-" file. It vanishes unless Publish() moves it into place. A
// named one is locked and noted in the record once made, so that a later
// run can tell a killed copy's leftover from a user's file and from a live
// copy.
class TempFile {
 public:
  TempFile(const Folder& folder, const TemporaryRecord* record) : folder_(folder), record_(record) {
    fd_ = openat(folder.fd(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd_ >= 0 || (errno != EOPNOTSUPP && errno != EISDIR)) return;
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = TempName();
      fd_ = openat(folder.fd(), name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC,
                   0600);
      if (fd_ >= 0) {
        Named(std::move(name));
        return;
      }
      if (errno != EEXIST) return;
    }
  }
  ~TempFile() {
    if (fd_ >= 0) close(fd_);
    if (!name_.empty()) unlinkat(folder_.fd(), name_.c_str(), 0);
    Unnamed();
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
      error = PathTaken(folder_, target) ? EEXIST : Rename(target, 0);
    }
    return error;
  }

 private:
  // Locked and noted only once made: a note never stands for a name that
  // this copy did not make.
  void Named(std::string name) {
    flock(fd_, LOCK_EX);
    name_ = std::move(name);
    if (record_ == nullptr) return;
    place_ = PlaceOf(folder_);
    if (!place_.empty() && record_->Add(place_, name_)) noted_ = name_;
  }

  // The note goes once the name is gone, published or removed.
  void Unnamed() {
    if (!noted_.empty()) record_->Remove(place_, noted_);
    noted_.clear();
  }

  int Rename(const std::string& target, unsigned int flags) {
    if (renameat2(folder_.fd(), name_.c_str(), folder_.fd(), target.c_str(), flags) != 0) {
      return errno;
    }
    name_.clear();
    Unnamed();
    return 0;
  }

  // 0 or an errno value.
  int Link(const std::string& name) const {
    const std::string fd_path = "/proc/self/fd/" + std::to_string(fd_);
    return linkat(AT_FDCWD, fd_path.c_str(), folder_.fd(), name.c_str(), AT_SYMLINK_FOLLOW) == 0
               ? 0
               : errno;
  }

  int GiveName() {
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = TempName();
      const int error = Link(name);
      if (error == 0) Named(std::move(name));
      if (error != EEXIST) return error;
    }
    return EEXIST;
  }

  const Folder& folder_;
  const TemporaryRecord* record_;  // none: named temporaries go unnoted
  std::string name_;               // empty while the file has no name
  std::string place_;              // the folder's full path, once named
  std::string noted_;              // the name noted in the record, if any
  int fd_ = -1;
};

bool SameState(const struct stat& before, const struct stat& after) {
  return before.st_size == after.st_size && before.st_mtim.tv_sec == after.st_mtim.tv_sec &&
         before.st_mtim.tv_nsec == after.st_mtim.tv_nsec;
}

// Why the target may not be replaced, or nothing. Checked on the permission
// bits, since root could write regardless.
std::optional<CopyResult> RefusedTarget(const Folder& to, const std::string& name) {
  struct stat existing {};
  if (fstatat(to.fd(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) != 0 ||
      S_ISLNK(existing.st_mode)) {
    return std::nullopt;
  }
  if (const char* refusal = TargetRefusal(existing)) return Refused(refusal);
  if ((existing.st_mode & S_IWUSR) == 0) return Refused("read-only");
  return std::nullopt;
}

// Some drivers (fusefat) stamp a renamed file with the time of the rename:
// the copy's time is set again then. 0 or an errno value.
int KeepTime(int fd, const struct stat& published, const timespec (&times)[2]) {
  struct stat renamed {};
  if (fstat(fd, &renamed) != 0) return errno;
  if (ModifiedNs(renamed) == ModifiedNs(published)) return 0;
  return futimens(fd, times) == 0 ? 0 : errno;
}

// The source is `source_name` relative to `source_dir` (a folder's
// descriptor, or AT_FDCWD for a whole path). No fsync before the rename: a
// crash may cost the new copy, but the rename of a completely written file
// keeps the old target or the new one whole on the usual Linux file systems,
// and a run stays fast.
CopyResult Copy(int source_dir, const std::string& source_name, const Folder& to,
                const std::string& target_name, bool target_free, const TransferFn& transfer,
                const TemporaryRecord* record) {
  if (!to.valid()) return Failure(to.error());
  // O_NONBLOCK: opening a FIFO that replaced a listed file must not hang.
  const UniqueFd in(openat(source_dir, source_name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  const int in_fd = in.get();
  if (in_fd < 0) return Failure(errno);
  struct stat before {};
  if (fstat(in_fd, &before) != 0) return Failure(errno);
  if (!S_ISREG(before.st_mode)) return Failure(S_ISDIR(before.st_mode) ? EISDIR : EINVAL);
  if (!target_free) {
    if (auto refused = RefusedTarget(to, target_name)) return *refused;
  }

  TempFile temp(to, record);
  if (temp.fd() < 0) return Failure(errno);
  if (const int error = transfer(in_fd, temp.fd(), static_cast<uint64_t>(before.st_size))) {
    if (error == kSourceEndedEarly) return Refused(kSourceChanged);
    CopyResult failed = Failure(error);
    failed.abandoned = error == ECANCELED;
    return failed;
  }
  if (fchmod(temp.fd(), before.st_mode & 07777) != 0 && !ModesRefused(errno)) {
    return Failure(errno);
  }
  const timespec times[2] = {before.st_atim, before.st_mtim};
  if (futimens(temp.fd(), times) != 0) return Failure(errno);

  struct stat after {};
  if (fstat(in_fd, &after) != 0) return Failure(errno);
  if (!SameState(before, after)) return Refused(kSourceChanged);

  struct stat published {};
  if (fstat(temp.fd(), &published) != 0) return Failure(errno);
  if (const int error = temp.Publish(target_name, target_free)) {
    if (error != EEXIST || !target_free) return Failure(error);
    CopyResult taken;
    taken.target_taken = true;
    return taken;
  }
  CopyResult copied;
  copied.ok = true;
  copied.copied = StateOf(before);
  // In place already: that cannot be undone, only told.
  if (const int error = KeepTime(temp.fd(), published, times)) {
    copied.time_not_kept = std::strerror(error);
  }
  return copied;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

CopyResult CopyByPath(const std::string& source, const std::string& target, bool target_free,
                      const TransferFn& transfer) {
  const Folder to = Folder::Open(FolderOf(target));
  return Copy(AT_FDCWD, source, to, NameOf(target), target_free, transfer, nullptr);
}

}  // namespace

// Only the data is copied: the holes of a sparse source stay holes where the
// target file system keeps them (elsewhere it writes the zeros).
int TransferData(int in_fd, int out_fd, uint64_t length) {
  return TransferDataWatched(in_fd, out_fd, length, {});
}

int TransferDataWatched(int in_fd, int out_fd, uint64_t length, const ChunkWatch& watch) {
  uint64_t offset = 0;
  while (offset < length) {
    off_t data = lseek(in_fd, static_cast<off_t>(offset), SEEK_DATA);
    if (data < 0) {
      if (errno == ENXIO) break;  // nothing but a hole up to the end
      data = static_cast<off_t>(offset);
    }
    if (static_cast<uint64_t>(data) >= length) break;
    off_t hole = lseek(in_fd, data, SEEK_HOLE);
    if (hole < 0 || static_cast<uint64_t>(hole) > length) hole = static_cast<off_t>(length);
    if (const int error = CopyRange(in_fd, out_fd, static_cast<uint64_t>(data),
                                    static_cast<uint64_t>(hole), watch)) {
      return error;
    }
    offset = static_cast<uint64_t>(hole);
  }
  // Where the file ends, a hole begins: a hole up to `length` is only one
  // when the file reaches that far.
  struct stat source {};
  if (fstat(in_fd, &source) != 0) return errno;
  if (static_cast<uint64_t>(source.st_size) < length) return kSourceEndedEarly;
  return EndWithHole(out_fd, length);
}

CopyResult CopyFile(const std::string& source, const std::string& target,
                    const TransferFn& transfer) {
  return CopyByPath(source, target, false, transfer);
}

CopyResult CopyNewFile(const std::string& source, const std::string& target,
                       const TransferFn& transfer) {
  return CopyByPath(source, target, true, transfer);
}

CopyResult CopyFile(const Folder& from, const std::string& source_name, const Folder& to,
                    const std::string& target_name, const TransferFn& transfer,
                    const TemporaryRecord* record) {
  return Copy(from.fd(), source_name, to, target_name, false, transfer, record);
}

CopyResult CopyNewFile(const Folder& from, const std::string& source_name, const Folder& to,
                       const std::string& target_name, const TransferFn& transfer,
                       const TemporaryRecord* record) {
  return Copy(from.fd(), source_name, to, target_name, true, transfer, record);
}

bool IsTemporaryName(const std::string& name) {
  const std::string_view prefix = kTempPrefix;
  return name.size() == prefix.size() + kTempRandomLength && name.starts_with(prefix) &&
         name.find_first_not_of(kTempLetters, prefix.size()) == std::string::npos;
}

void RemoveStaleTemporaries(const Folder& folder, const std::vector<std::string>& names,
                            const TemporaryRecord& record) {
  std::string place;
  for (const std::string& name : names) {
    if (!IsTemporaryName(name)) continue;
    if (place.empty()) place = PlaceOf(folder);
    if (place.empty() || !record.Abandoned(place, name)) continue;
    const UniqueFd file(
        openat(folder.fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat held {};
    if (file.get() < 0 || fstat(file.get(), &held) != 0 || !S_ISREG(held.st_mode)) continue;
    // A copy that still runs holds its lock, whatever the record says.
    if (flock(file.get(), LOCK_EX | LOCK_NB) != 0) continue;
    struct stat named {};
    if (fstatat(folder.fd(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        named.st_dev != held.st_dev || named.st_ino != held.st_ino) {
      continue;
    }
    if (unlinkat(folder.fd(), name.c_str(), 0) == 0) record.Remove(place, name);
  }
}

}  // namespace tandemark::fs
