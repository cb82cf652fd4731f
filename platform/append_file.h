#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tandemark::platform {

// A file written at its end only, as a log is, by any number of processes;
// its lock keeps a record written in several parts whole.
class AppendFile {
 public:
  // Opens the file at `path` for appending, making it when missing (readable
  // and writable by all that the umask allows, on Linux); ok() is false when
  // it cannot be opened.
  explicit AppendFile(const std::string& path);
  // Closes the file, which gives up its lock.
  ~AppendFile();
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  bool ok() const;
  // Waits until no one else holds the file's lock, then holds it until the
  // file is closed; false when the lock cannot be had.
  bool Lock();
  // Writes all of `data` at the file's end, going on after short writes;
  // false on the first error.
  bool Append(std::string_view data);

 private:
  intptr_t handle_;  // a file descriptor on Linux; negative when not open
};

// Empties the file at `path` where it is, making it when missing as
// AppendFile does; false when it cannot.
bool ClearFile(const std::string& path);

}  // namespace tandemark::platform
