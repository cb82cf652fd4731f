/*
 * Leaves the placing of each write to O_APPEND, so processes sharing the file do not overwrite one
 * another's records.
 */
#include "platform/append_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/linux/write_all.h"

namespace tandemark::platform {

AppendFile::AppendFile(const std::string& path)
    : handle_(open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666)) {}

AppendFile::~AppendFile() {
  if (handle_ >= 0) close(static_cast<int>(handle_));
}

bool AppendFile::ok() const { return handle_ >= 0; }

// The lock belongs to this opening of the file, so it also keeps out another AppendFile in the
// same process.
bool AppendFile::Lock() { return flock(static_cast<int>(handle_), LOCK_EX) == 0; }

bool AppendFile::Append(std::string_view data) { return WriteAll(static_cast<int>(handle_), data); }

bool ClearFile(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  close(fd);
  return true;
}

}  // namespace tandemark::platform
