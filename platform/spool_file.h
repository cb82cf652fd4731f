#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tandemark::platform {

// A temporary file without a name: no one else sees it, and it goes with the
// object, or with the process should that die first.
class SpoolFile {
 public:
  // In `folder`, else in the system's folder for temporary files (TMPDIR,
  // else /tmp, on Linux); ok() is false when neither takes one.
  explicit SpoolFile(const std::string& folder);
  ~SpoolFile();
  SpoolFile(const SpoolFile&) = delete;
  SpoolFile& operator=(const SpoolFile&) = delete;

  bool ok() const;
  // Writes `data` at `offset` [bytes], going on after short writes; the bytes
  // written, fewer than data.size() when an error (a full disk) stopped it.
  size_t WriteAt(uint64_t offset, std::string_view data);
  // Reads up to `size` bytes at `offset` [bytes] into `buffer`; the bytes
  // read, 0 at the end of the file, -1 on an error.
  int64_t ReadAt(uint64_t offset, char* buffer, size_t size);

 private:
  intptr_t handle_;  // a file descriptor on Linux; negative when there is no file
};

}  // namespace tandemark::platform
