/*
 * Asks the kernel through /proc/self/exe, so the answer does not depend on argv[0].
 */
#include "platform/program_path.h"

#include <unistd.h>

namespace tandemark::platform {

std::optional<std::string> ProgramPath() {
  std::string path(256, '\0');
  for (;;) {
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    if (length < 0) return std::nullopt;
    // readlink cuts silently: a full buffer may hold a shortened path, so it is doubled, from 256
    // to 512 and on.
    if (static_cast<size_t>(length) < path.size()) {
      path.resize(static_cast<size_t>(length));
      return path;
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace tandemark::platform
