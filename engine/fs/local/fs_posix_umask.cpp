#include <cstdlib>
#include <fstream>
#include <string>

#include "engine/fs/fs.h"

namespace tandemark::fs {

// Read from the kernel's account of the process: umask() would tell it only
// by changing it, for every thread at once.
uint32_t DefaultFilePermissions() {
  constexpr uint32_t kUsualUmask = 022;
  uint32_t umask = kUsualUmask;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("Umask:")) {
      umask = static_cast<uint32_t>(std::strtoul(line.c_str() + 6, nullptr, 8)) & 0777;
      break;
    }
  }
  return 0666 & ~umask;
}

}  // namespace tandemark::fs
