/*
 * Turns a device number into the type and source of its mount by scanning /proc/self/mountinfo
 * afresh on each call; the first line with that device decides.
 */
#include "engine/fs/local/mount_table.h"

#include <sys/sysmacros.h>

#include <fstream>
#include <sstream>

namespace tandemark::fs {

std::optional<MountOf> FindMount(dev_t device) {
  std::ifstream table("/proc/self/mountinfo");
  const std::string wanted = std::to_string(major(device)) + ":" + std::to_string(minor(device));
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string id, parent, numbers;
    fields >> id >> parent >> numbers;
    if (numbers != wanted) continue;
    // A varying number of optional fields precedes this lone hyphen, so type and source cannot be
    // found by counting.
    const size_t separator = line.find(" - ");
    if (separator == std::string::npos) return std::nullopt;
    std::istringstream tail(line.substr(separator + 3));
    MountOf mount;
    tail >> mount.type >> mount.source;
    return mount;
  }
  return std::nullopt;
}

}  // namespace tandemark::fs
