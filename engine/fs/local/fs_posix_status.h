#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "engine/fs/fs.h"

// What the Linux implementation files of the file-system layer read alike
// from a stat result.
namespace tandemark::fs {

inline int64_t ModifiedNs(const struct stat& status) {
  constexpr int64_t kNanosecondsPerSecond = 1'000'000'000;
  return int64_t{status.st_mtim.tv_sec} * kNanosecondsPerSecond + status.st_mtim.tv_nsec;
}

inline FileState StateOf(const struct stat& status) {
  return FileState{ModifiedNs(status), static_cast<uint64_t>(status.st_size)};
}

// Why what a path holds (not through a link) may never be replaced by a
// copy, or null: nothing is ever deleted, and a copy would delete a folder,
// FIFO, socket or device.
inline const char* TargetRefusal(const struct stat& own) {
  if (S_ISDIR(own.st_mode)) return std::strerror(EISDIR);
  if (S_ISREG(own.st_mode) || S_ISLNK(own.st_mode)) return nullptr;
  return "not a regular file";
}

}  // namespace tandemark::fs
