#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tandemark::platform {

// A small file held open, which its holder may lock against every other
// holder. The lock belongs to this open file, not to the process: two
// holders in one process exclude each other too, closing another handle of
// the same file does not drop it, and it goes with the file's closing,
// however the process ends.
class LockedFile {
 public:
  // Why Create failed.
  enum class CreateFailure { kNone, kNoFolder, kOther };

  // Holds no file.
  LockedFile() = default;
  // Closes the file, letting go of its lock.
  ~LockedFile();
  LockedFile(LockedFile&& other) noexcept;
  LockedFile& operator=(LockedFile&& other) noexcept;
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;

  explicit operator bool() const { return handle_ >= 0; }

  // Makes the file `path` to read and write, for its owner alone; nothing
  // may be at `path` yet, a link included. Holds no file when that fails,
  // and `failure` tells why: kNoFolder when the folder it goes in was
  // missing, so that making it may help (it would not for a file or a link
  // to nowhere in its place).
  static LockedFile Create(const std::string& path, CreateFailure& failure);
  // Opens the file at `path` to read and write, not through a link there and
  // without waiting (for a FIFO). Holds no file when it cannot be opened.
  static LockedFile Open(const std::string& path);

  // Takes an exclusive lock on the whole file, waiting while another holds
  // one when `wait`; false when it is not taken.
  bool Lock(bool wait);
  // Writes all of `text` after what was written before; false on failure.
  bool Write(std::string_view text);
  // Makes `text` the file's whole content; false on failure.
  bool Replace(std::string_view text);
  // The file's content; empty when it is longer than `longest` [bytes] or
  // cannot be read.
  std::string Read(size_t longest) const;
  // Whether this is a regular file, and the one at `path` now: not removed
  // or replaced there since it was opened (a link at `path` is not it).
  bool IsAt(const std::string& path) const;

 private:
  explicit LockedFile(std::intptr_t handle) : handle_(handle) {}

  // The system's handle of the open file; negative when none.
  std::intptr_t handle_ = -1;
};

}  // namespace tandemark::platform
