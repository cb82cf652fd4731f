/*
 * Keeps a scratch file that has no directory entry and is reached only through its descriptor. The
 * constructor opens it and the destructor closes it, which gives the space back. Reads and writes
 * pass their own offset to pread and pwrite, so neither moves a position that the other depends
 * on.
 */
#include "platform/spool_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace tandemark::platform {
namespace {

int OpenUnnamed(const char* folder) { return open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600); }

int OpenSpool(const std::string& folder) {
  const int fd = OpenUnnamed(folder.c_str());
  // O_TMPFILE also fails on file systems that do not support it, so a folder that can be written
  // may still lead to the fallback.
  if (fd >= 0) return fd;
  const char* temporary = std::getenv("TMPDIR");
  return OpenUnnamed(temporary != nullptr && *temporary != '\0' ? temporary : "/tmp");
}

}  // namespace

SpoolFile::SpoolFile(const std::string& folder) : handle_(OpenSpool(folder)) {}

SpoolFile::~SpoolFile() {
  if (handle_ >= 0) close(static_cast<int>(handle_));
}

bool SpoolFile::ok() const { return handle_ >= 0; }

size_t SpoolFile::WriteAt(uint64_t offset, std::string_view data) {
  const size_t size = data.size();
  while (!data.empty()) {
    // With 10 bytes for offset 100 and a first write of 4, 6 remain and the next write goes to 100
    // + (10 - 6) = 104.
    const ssize_t count = pwrite(static_cast<int>(handle_), data.data(), data.size(),
                                 static_cast<off_t>(offset + (size - data.size())));
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    data.remove_prefix(static_cast<size_t>(count));
  }
  return size - data.size();
}

int64_t SpoolFile::ReadAt(uint64_t offset, char* buffer, size_t size) {
  for (;;) {
    const ssize_t count =
        pread(static_cast<int>(handle_), buffer, size, static_cast<off_t>(offset));
    if (count < 0 && errno == EINTR) continue;
    return count < 0 ? -1 : count;
  }
}

}  // namespace tandemark::platform
