/*
 * Does its locking, reading and writing through one open descriptor, so that they concern the same
 * file even if its path is later given to another. IsAt compares the two, which matters after a
 * wait in Lock, when the path may have changed hands. Closing the descriptor gives up the lock.
 */
#include "platform/locked_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/linux/write_all.h"

namespace tandemark::platform {

LockedFile::~LockedFile() {
  if (handle_ >= 0) close(static_cast<int>(handle_));
}

// The source is left with -1, so only one object closes the descriptor.
LockedFile::LockedFile(LockedFile&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

LockedFile& LockedFile::operator=(LockedFile&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) close(static_cast<int>(handle_));
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

LockedFile LockedFile::Create(const std::string& path, CreateFailure& failure) {
  // O_EXCL makes the check and the creation one step: of several processes creating the same path,
  // one succeeds.
  const int fd = open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600);
  failure = fd >= 0 ? CreateFailure::kNone : CreateFailure::kOther;
  // ENOENT points to the folder: for "/a/b/lock", "/a/b" is looked at. One that exists by now
  // still counts as kNoFolder, while something else in its place, such as a dangling link, stays
  // kOther.
  if (fd < 0 && errno == ENOENT) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    struct stat status {};
    if (lstat(folder.c_str(), &status) != 0 || S_ISDIR(status.st_mode)) {
      failure = CreateFailure::kNoFolder;
    }
  }
  return LockedFile(fd);
}

LockedFile LockedFile::Open(const std::string& path) {
  // Written to, so that NFS grants the exclusive lock.
  return LockedFile(open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
}

// An OFD lock: one that belongs to the open file rather than to the process.
bool LockedFile::Lock(bool wait) {
  // Start and length stay zero, which covers the whole file however far it grows.
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  while (fcntl(static_cast<int>(handle_), wait ? F_OFD_SETLKW : F_OFD_SETLK, &whole) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

bool LockedFile::Write(std::string_view text) { return WriteAll(static_cast<int>(handle_), text); }

bool LockedFile::Replace(std::string_view text) {
  const int fd = static_cast<int>(handle_);
  // Emptied first, so no tail of a longer old text remains; after a failure the file may hold only
  // a beginning of the new one.
  if (ftruncate(fd, 0) != 0) return false;
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t count =
        pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    done += static_cast<size_t>(count);
  }
  return true;
}

std::string LockedFile::Read(size_t longest) const {
  std::string text;
  char buffer[4096];
  // With `longest` 100, a file of 100 bytes gets one more read, which finds the end and returns
  // the text; 101 bytes end the loop and give "".
  while (text.size() <= longest) {
    const ssize_t count =
        pread(static_cast<int>(handle_), buffer, sizeof buffer, static_cast<off_t>(text.size()));
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return "";
    if (count == 0) return text;
    text.append(buffer, static_cast<size_t>(count));
  }
  return "";
}

bool LockedFile::IsAt(const std::string& path) const {
  struct stat held {};
  struct stat named {};
  // lstat does not follow a link, so a link at the path that leads to the held file does not
  // match.
  return fstat(static_cast<int>(handle_), &held) == 0 && S_ISREG(held.st_mode) &&
         lstat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
         named.st_ino == held.st_ino;
}

}  // namespace tandemark::platform
