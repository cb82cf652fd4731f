#include "support/bind_mount.h"

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace tandemark::testing {

BindMount::BindMount(const std::string& folder, const std::string& onto) : onto_(onto) {
  mounted_ = mount(folder.c_str(), onto.c_str(), nullptr, MS_BIND, nullptr) == 0;
  if (!mounted_) failure_ = "cannot bind-mount " + folder + ": " + std::strerror(errno);
}

BindMount::~BindMount() { Unmount(); }

void BindMount::Unmount() {
  // Detached, so that a busy folder cannot keep the test's tree from going.
  if (std::exchange(mounted_, false)) umount2(onto_.c_str(), MNT_DETACH);
}

}  // namespace tandemark::testing
