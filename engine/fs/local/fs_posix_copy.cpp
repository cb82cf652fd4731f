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
#include <string_view>

#include "engine/fs/local/fs_local.h"
#include "engine/fs/local/fs_posix_status.h"
#include "engine/fs/local/unique_fd.h"
#include "engine/fs/temporary_record.h"

namespace tandemark::fs {
namespace {

constexpr size_t kFallbackBufferSize = 256 * 1024;  // [bytes]
// One call of copy_file_range at most; the kernel caps it lower anyway.
constexpr uint64_t kChunkLimit = uint64_t{1} << 30;  // [bytes]
// One chunk of a watched copy: a second or less even on a slow USB stick.
constexpr uint64_t kWatchedChunkLimit = uint64_t{4} << 20;  // [bytes]
// What a transfer returns when the source ended before the size it had when
// opened. Never padded into a copy.
constexpr int kSourceEndedEarly = ENODATA;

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

// The full path of an open folder, as the kernel knows it: the same folder
// reached again by another run names the same place.
std::string PlaceOf(int folder_fd) {
  const std::string handle = "/proc/self/fd/" + std::to_string(folder_fd);
  char place[PATH_MAX];
  const ssize_t length = readlink(handle.c_str(), place, sizeof place);
  return length > 0 && static_cast<size_t>(length) < sizeof place ? std::string(place, length)
                                                                  : std::string();
}

FileStatus StatusOf(const struct stat& status) {
  FileStatus file;
  file.kind = S_ISREG(status.st_mode)   ? FileStatus::Kind::kFile
              : S_ISDIR(status.st_mode) ? FileStatus::Kind::kFolder
                                        : FileStatus::Kind::kOther;
  file.state = StateOf(status);
  constexpr int64_t kNanosecondsPerSecond = 1'000'000'000;
  file.accessed_ns =
      int64_t{status.st_atim.tv_sec} * kNanosecondsPerSecond + status.st_atim.tv_nsec;
  file.permissions = status.st_mode & 07777;
  return file;
}

int StatusOfDescriptor(int fd, FileStatus& status) {
  struct stat own {};
  if (fstat(fd, &own) != 0) return errno;
  status = StatusOf(own);
  return 0;
}

timespec TimeOf(int64_t ns) {
  constexpr int64_t kNanosecondsPerSecond = 1'000'000'000;
  int64_t seconds = ns / kNanosecondsPerSecond;
  int64_t rest = ns % kNanosecondsPerSecond;
  if (rest < 0) {
    rest += kNanosecondsPerSecond;
    --seconds;
  }
  return timespec{static_cast<time_t>(seconds), static_cast<long>(rest)};
}

class LocalReadable final : public ReadableFile {
 public:
  explicit LocalReadable(UniqueFd fd) : fd_(std::move(fd)) {}
  int fd() const { return fd_.get(); }

  int Status(FileStatus& status) override { return StatusOfDescriptor(fd(), status); }

  int Read(uint64_t offset, char* buffer, size_t wanted, size_t& got) override {
    for (;;) {
      const ssize_t count = pread(fd(), buffer, wanted, static_cast<off_t>(offset));
      if (count >= 0) {
        got = static_cast<size_t>(count);
        return 0;
      }
      if (errno != EINTR) return errno;
    }
  }

 private:
  UniqueFd fd_;
};

// An unnamed O_TMPFILE where the file system offers one, so that a killed run
// leaves nothing, else a named ".tandemark-" file. A named one is locked and
// noted in the record once made, so that a later run can tell a killed
// copy's leftover from a user's file and from a live copy.
class LocalTemporary final : public TemporaryFile {
 public:
  // `folder_fd` must outlive this.
  LocalTemporary(int folder_fd, const TemporaryRecord* record)
      : folder_fd_(folder_fd), record_(record) {
    if (!Open()) open_error_ = errno;
  }
  ~LocalTemporary() override {
    if (fd_ >= 0) close(fd_);
    if (!name_.empty()) unlinkat(folder_fd_, name_.c_str(), 0);
    Unnamed();
  }
  LocalTemporary(const LocalTemporary&) = delete;
  LocalTemporary& operator=(const LocalTemporary&) = delete;

  int fd() const { return fd_; }
  // Why the file could not be made; 0 when it was.
  int open_error() const { return open_error_; }

  int Write(uint64_t offset, const char* data, size_t length) override {
    return WriteAllAt(fd_, data, length, offset);
  }

  int Extend(uint64_t length) override { return EndWithHole(fd_, length); }

  int SetPermissions(uint32_t permissions) override {
    return fchmod(fd_, permissions & 07777) == 0 ? 0 : errno;
  }

  int SetTimes(int64_t accessed_ns, int64_t modified_ns) override {
    const timespec times[2] = {TimeOf(accessed_ns), TimeOf(modified_ns)};
    return futimens(fd_, times) == 0 ? 0 : errno;
  }

  int Status(FileStatus& status) override { return StatusOfDescriptor(fd_, status); }

  int Publish(const std::string& target, bool only_if_free) override {
    if (const int error = NameError(target)) return error;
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
      struct stat taken {};
      error = fstatat(folder_fd_, target.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0
                  ? EEXIST
                  : Rename(target, 0);
    }
    return error;
  }

 private:
  bool Open() {
    fd_ = openat(folder_fd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd_ >= 0 || (errno != EOPNOTSUPP && errno != EISDIR)) return fd_ >= 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = NewTemporaryName();
      fd_ = openat(folder_fd_, name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC,
                   0600);
      if (fd_ >= 0) {
        Named(std::move(name));
        return true;
      }
      if (errno != EEXIST) return false;
    }
    return false;
  }

  // Locked and noted only once made: a note never stands for a name that
  // this copy did not make.
  void Named(std::string name) {
    flock(fd_, LOCK_EX);
    name_ = std::move(name);
    if (record_ == nullptr) return;
    place_ = PlaceOf(folder_fd_);
    if (!place_.empty() && record_->Add(place_, name_)) noted_ = name_;
  }

  // The note goes once the name is gone, published or removed.
  void Unnamed() {
    if (!noted_.empty()) record_->Remove(place_, noted_);
    noted_.clear();
  }

  int Rename(const std::string& target, unsigned int flags) {
    if (renameat2(folder_fd_, name_.c_str(), folder_fd_, target.c_str(), flags) != 0) {
      return errno;
    }
    name_.clear();
    Unnamed();
    return 0;
  }

  // 0 or an errno value.
  int Link(const std::string& name) const {
    const std::string fd_path = "/proc/self/fd/" + std::to_string(fd_);
    return linkat(AT_FDCWD, fd_path.c_str(), folder_fd_, name.c_str(), AT_SYMLINK_FOLLOW) == 0
               ? 0
               : errno;
  }

  int GiveName() {
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = NewTemporaryName();
      const int error = Link(name);
      if (error == 0) Named(std::move(name));
      if (error != EEXIST) return error;
    }
    return EEXIST;
  }

  const int folder_fd_;
  const TemporaryRecord* record_;  // none: named temporaries go unnoted
  std::string name_;               // empty while the file has no name
  std::string place_;              // the folder's full path, once named
  std::string noted_;              // the name noted in the record, if any
  int fd_ = -1;
  int open_error_ = 0;
};

}  // namespace

int DescriptorOf(const ReadableFile& file) {
  const auto* local = dynamic_cast<const LocalReadable*>(&file);
  return local == nullptr ? -1 : local->fd();
}

int DescriptorOf(const TemporaryFile& file) {
  const auto* local = dynamic_cast<const LocalTemporary*>(&file);
  return local == nullptr ? -1 : local->fd();
}

// Only the data is copied: the holes of a sparse source stay holes where the
// target file system keeps them (elsewhere it writes the zeros).
int TransferDescriptors(int in_fd, int out_fd, uint64_t length, const ChunkWatch& watch) {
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

std::unique_ptr<ReadableFile> LocalFolder::OpenForReading(const std::string& name,
                                                          int& error) const {
  if (const int refused = NameError(name)) {
    error = refused;
    return nullptr;
  }
  // O_NONBLOCK: opening a FIFO that replaced a listed file must not hang.
  UniqueFd file(openat(fd(), name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) {
    error = errno;
    return nullptr;
  }
  return std::make_unique<LocalReadable>(std::move(file));
}

std::unique_ptr<TemporaryFile> LocalFolder::CreateTemporary(const TemporaryRecord* record,
                                                            int& error) const {
  auto temporary = std::make_unique<LocalTemporary>(fd(), record);
  if (temporary->fd() >= 0) return temporary;
  error = temporary->open_error();
  return nullptr;
}

void LocalFolder::RemoveStaleTemporaries(const std::vector<std::string>& names,
                                         const TemporaryRecord& record) const {
  std::string place;
  for (const std::string& name : names) {
    if (!IsTemporaryName(name) || NameError(name) != 0) continue;
    if (place.empty()) place = PlaceOf(fd());
    if (place.empty()) continue;
    // Held until the note is removed: no other run acts on it meanwhile.
    TemporaryRecord::Leftover leftover = record.Abandoned(place, name);
    if (!leftover) continue;
    const UniqueFd file(openat(fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat held {};
    if (file.get() < 0 || fstat(file.get(), &held) != 0 || !S_ISREG(held.st_mode)) continue;
    // A copy that still runs holds its lock, whatever the record says.
    if (flock(file.get(), LOCK_EX | LOCK_NB) != 0) continue;
    struct stat named {};
    if (fstatat(fd(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        named.st_dev != held.st_dev || named.st_ino != held.st_ino) {
      continue;
    }
    if (unlinkat(fd(), name.c_str(), 0) == 0) record.Remove(std::move(leftover));
  }
}

}  // namespace tandemark::fs
