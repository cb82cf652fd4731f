#pragma once

#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace tandemark::platform {

// Writes all of `data` to the file descriptor `fd`, going on after short
// writes and interruptions; false on the first error.
inline bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t count = write(fd, data.data(), data.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    data.remove_prefix(static_cast<size_t>(count));
  }
  return true;
}

}  // namespace tandemark::platform
