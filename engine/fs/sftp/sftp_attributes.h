#pragma once

#include <cerrno>
#include <cstdint>
#include <string>

namespace tandemark::sftp {

// What the server tells of a file, or what to set; each group counts only
// when its flag is set.
struct Attributes {
  bool has_size = false;
  uint64_t size = 0;  // [bytes]
  bool has_owner = false;
  uint32_t uid = 0;
  uint32_t gid = 0;
  bool has_mode = false;
  uint32_t mode = 0;  // permission bits, and the type bits (kType) when read
  bool has_times = false;
  int64_t accessed_s = 0;  // [s since 1970-01-01 UTC]
  int64_t modified_s = 0;  // [s since 1970-01-01 UTC]

  // The type bits as the protocol carries them, whatever the local system's.
  static constexpr uint32_t kType = 0170000;
  static constexpr uint32_t kFile = 0100000;
  static constexpr uint32_t kFolder = 0040000;
  static constexpr uint32_t kLink = 0120000;
  bool Is(uint32_t type) const { return has_mode && (mode & kType) == type; }
};

// What a level on the way to a folder is, from the look at its own
// attributes that gave `error`: 0 for a folder, ELOOP for a link, ENOTDIR
// for anything else, or the look's error.
inline int LevelError(int error, const Attributes& own) {
  if (error != 0 || own.Is(Attributes::kFolder)) return error;
  return own.Is(Attributes::kLink) ? ELOOP : ENOTDIR;
}

struct Entry {
  std::string name;       // no path
  Attributes attributes;  // of the entry itself, a link not followed
};

}  // namespace tandemark::sftp
