#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace tandemark::fs {

// statfs's f_type of every FUSE mount, from the kernel's uapi/linux/magic.h.
constexpr int64_t kFuseMagic = 0x65735546;

struct MountOf {
  std::string type;    // e.g. "fuse.sshfs", "fuseblk"
  std::string source;  // e.g. "/dev/sdb1"
};

// The mount table's line for `device`; mountinfo names each mount's device.
std::optional<MountOf> FindMount(dev_t device);

}  // namespace tandemark::fs
