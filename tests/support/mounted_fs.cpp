#include "support/mounted_fs.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "support/fixture_limits.h"

namespace tandemark::testing {
namespace {

constexpr auto kLimit = kFixtureStartLimit;
// Tries of a busy mount before it is detached lazily.
constexpr int kUnmountTries = 10;

std::vector<std::string> Programs(FsKind kind) {
  switch (kind) {
    case FsKind::kFat:
    case FsKind::kFat16:
      return {"mkfs.vfat", "fusefat", "umount"};
    case FsKind::kExfat:
      return {"losetup", "mkfs.exfat", "mount.exfat-fuse", "umount"};
    case FsKind::kNtfs:
      return {"losetup", "mkntfs", "ntfs-3g", "umount"};
    case FsKind::kSshfs:
      return {"ssh-keygen", "sshd", "ssh", "sshfs", "umount"};
    case FsKind::kSftp:
      return {"ssh-keygen", "sshd"};
  }
  return {};
}

std::vector<std::string> FormatCommand(FsKind kind, const std::string& device) {
  switch (kind) {
    case FsKind::kFat:
      return {"mkfs.vfat", "-F", "32", device};
    case FsKind::kFat16:
      return {"mkfs.vfat", "-F", "16", device};
    case FsKind::kExfat:
      return {"mkfs.exfat", device};
    case FsKind::kNtfs:
      // -F: a loop device is not a partition.
      return {"mkntfs", "-Q", "-F", device};
    case FsKind::kSshfs:
    case FsKind::kSftp:
      break;
  }
  return {};
}

}  // namespace

const char* FsKindName(FsKind kind) {
  switch (kind) {
    case FsKind::kFat:
      return "FAT32";
    case FsKind::kFat16:
      return "FAT16";
    case FsKind::kExfat:
      return "exFAT";
    case FsKind::kNtfs:
      return "NTFS";
    case FsKind::kSshfs:
      return "SSHFS";
    case FsKind::kSftp:
      return "SFTP";
  }
  return "";
}

MountedFs::MountedFs(FsKind kind, uint64_t size) : kind_(kind), root_(folder_.Path("mnt")) {
  reason_ = Prepare(size);
  if (reason_.empty()) reason_ = Mount();
}

MountedFs::~MountedFs() {
  Unmount();
  if (!device_.empty()) RunInstalled({"losetup", "-d", device_}, folder_.Path("io"), kLimit);
}

bool MountedFs::Remount() {
  Unmount();
  reason_ = Mount();
  return reason_.empty();
}

std::string MountedFs::Prepare(uint64_t size) {
  for (const char* folder : {"mnt", "io", "driver"}) folder_.MakeFolder(folder);
  if (kind_ == FsKind::kSftp) {
    for (const std::string& program : Programs(kind_)) {
      if (FindProgram(program).empty()) return Missing(program);
    }
    folder_.MakeFolder("ssh");
    server_ = std::make_unique<SshServer>(folder_.Path("ssh"));
    if (!server_->failure().empty()) return server_->failure();
    home_ = std::make_unique<SshHome>(*server_, folder_.Path("home"), server_->IdentityFile());
    home_->TrustKey(server_->HostKey());
    return "";
  }
  if (access("/dev/fuse", R_OK | W_OK) != 0) {
    return std::string("no usable /dev/fuse: ") + std::strerror(errno);
  }
  for (const std::string& program : Programs(kind_)) {
    if (FindProgram(program).empty()) return Missing(program);
  }
  if (kind_ == FsKind::kSshfs) {
    folder_.MakeFolder("served");
    folder_.MakeFolder("ssh");
    server_ = std::make_unique<SshServer>(folder_.Path("ssh"));
    return server_->failure();
  }
  image_ = folder_.Path("image");
  std::ofstream(image_).close();
  std::error_code error;
  std::filesystem::resize_file(image_, size, error);
  if (error) return "cannot make the image: " + error.message();
  std::string device = image_;
  if (kind_ != FsKind::kFat && kind_ != FsKind::kFat16) {
    std::string failure =
        RunInstalled({"losetup", "-f", "--show", image_}, folder_.Path("io"), kLimit, &device);
    if (!failure.empty()) return failure;
    device.erase(device.find_last_not_of('\n') + 1);
    device_ = device;
  }
  return RunInstalled(FormatCommand(kind_, device), folder_.Path("io"), kLimit);
}

std::string MountedFs::Address() const {
  return kind_ == FsKind::kSftp ? std::string("sftp://") + kSshAlias + root_ : root_;
}

std::string MountedFs::Mount() {
  std::vector<std::string> argv;
  // Each driver stays in the foreground as this process's child: its end
  // after an unmount says that it has written everything back.
  switch (kind_) {
    case FsKind::kFat:
    case FsKind::kFat16:
      // fusefat mounts an image file, not a device.
      argv = {"fusefat", "-f", "-o", "rw+", image_, root_};
      break;
    case FsKind::kExfat:
      // -d is this driver's only way to stay in the foreground; it adds a log.
      argv = {"mount.exfat-fuse", "-d", device_, root_};
      break;
    case FsKind::kNtfs:
      argv = {"ntfs-3g", "-o", "no_detach", device_, root_};
      break;
    case FsKind::kSshfs:
      argv = {"sshfs",
              "-f",
              "-p",
              std::to_string(server_->port()),
              "-o",
              "IdentityFile=" + server_->IdentityFile() +
                  ",StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null,BatchMode=yes",
              server_->user() + "@127.0.0.1:" + folder_.Path("served"),
              root_};
      break;
    case FsKind::kSftp:
      return "";  // served as it is
  }
  const std::string name = argv[0];
  argv[0] = FindProgram(name);
  if (argv[0].empty()) return Missing(name);
  // Drivers run in UTC: fusefat stores times in UTC but reads them back in
  // the local zone, which puts them off by its offset after a remount.
  driver_ = std::make_unique<Process>(argv, folder_.Path("driver"), false,
                                      std::vector<std::string>{"TZ=UTC0"});
  const auto deadline = std::chrono::steady_clock::now() + kLimit;
  while (MountTypeAt(root_).empty()) {
    if (!driver_->Running() || std::chrono::steady_clock::now() >= deadline) {
      return name + " did not mount: " + driver_->Wait(std::chrono::milliseconds(0)).err;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return "";
}

void MountedFs::Unmount() {
  bool lazy = false;
  for (int attempt = 0; !MountTypeAt(root_).empty(); ++attempt) {
    if (attempt == kUnmountTries) {
      // Still busy: gone from the tree now, and its driver is stopped, so
      // nothing outlives the fixture.
      RunInstalled({"umount", "-l", root_}, folder_.Path("io"), kLimit);
      lazy = true;
      break;
    }
    if (!RunInstalled({"umount", root_}, folder_.Path("io"), kLimit).empty()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  if (driver_) driver_->Wait(lazy ? std::chrono::milliseconds(0) : kLimit);
  driver_.reset();
}

std::string MountTypeAt(const std::string& folder) {
  std::ifstream table("/proc/self/mountinfo");
  std::string line;
  std::string type;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string id, parent, device, root, mount_point, field;
    fields >> id >> parent >> device >> root >> mount_point;
    if (mount_point != folder) continue;
    while (fields >> field && field != "-") {
    }
    // A later line is a mount on top of the earlier ones.
    fields >> type;
  }
  return type;
}

}  // namespace tandemark::testing
