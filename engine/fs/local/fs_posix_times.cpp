#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/fs/local/fs_local.h"
#include "engine/fs/local/mount_table.h"
#include "engine/fs/local/unique_fd.h"

namespace tandemark::fs {
namespace {

constexpr int64_t kNanosecond = 1;
constexpr int64_t kHundredNanoseconds = 100;
constexpr int64_t kTenMilliseconds = 10'000'000;
constexpr int64_t kOneSecond = 1'000'000'000;
constexpr int64_t kTwoSeconds = 2 * kOneSecond;
constexpr int64_t kUnknownResolution = kTwoSeconds;

// Magic numbers of statfs's f_type, from the kernel's uapi/linux/magic.h and
// the file systems' own sources (FUSE's in mount_table.h).
constexpr int64_t kMsdosMagic = 0x4d44;
constexpr int64_t kExfatMagic = 0x2011BAB0;
constexpr int64_t kNtfs3Magic = 0x7366746e;
constexpr int64_t kHfsMagic = 0x4244;
constexpr int64_t kHfsPlusMagic = 0x482b;
constexpr int64_t kIsofsMagic = 0x9660;
// Network file systems keep whatever the server's file system keeps.
constexpr int64_t kNetworkMagics[] = {
    0x6969,      // NFS
    0x517B,      // SMB
    0xFE534D42,  // SMB2
    0xFF534D42,  // CIFS
    0x01021997,  // 9P
    0x00C36400,  // Ceph
    0x5346414F,  // AFS
    0x564c,      // NCP
    0x73757245,  // Coda
};

// A FUSE driver by the name it gives its mount ("fuse.<name>"), or by the
// file system found on the device of a "fuseblk" mount.
int64_t FuseResolution(std::string_view name) {
  if (name == "sshfs") return kOneSecond;  // SFTP carries whole seconds
  if (name == "exfat" || name == "exfat-fuse") return kOneSecond;
  if (name == "ntfs" || name == "ntfs-3g" || name == "ntfs3") return kHundredNanoseconds;
  return kUnknownResolution;  // FAT drivers included
}

// The file system udev found on a block device, as desktops mount USB
// sticks: readable by every user, unlike the device itself.
std::string UdevFileSystem(dev_t device) {
  std::ifstream data("/run/udev/data/b" + std::to_string(major(device)) + ":" +
                     std::to_string(minor(device)));
  constexpr std::string_view kKey = "E:ID_FS_TYPE=";
  std::string line;
  while (std::getline(data, line)) {
    if (line.starts_with(kKey)) return line.substr(kKey.size());
  }
  return {};
}

// The file system named in a device's boot sector, where the device can be
// read.
std::string BootSectorFileSystem(const std::string& device_path) {
  const UniqueFd device(open(device_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  char sector[512];
  if (device.get() < 0 || pread(device.get(), sector, sizeof sector, 0) != sizeof sector) {
    return {};
  }
  const std::string_view bytes(sector, sizeof sector);
  if (bytes.substr(3, 8) == "NTFS    ") return "ntfs";
  if (bytes.substr(3, 8) == "EXFAT   ") return "exfat";
  if (bytes.substr(82, 5) == "FAT32" || bytes.substr(54, 3) == "FAT") return "vfat";
  return {};
}

int64_t FuseMountResolution(dev_t device) {
  const std::optional<MountOf> mount = FindMount(device);
  if (!mount) return kUnknownResolution;
  constexpr std::string_view kNamed = "fuse.";
  if (mount->type.starts_with(kNamed)) {
    return FuseResolution(std::string_view(mount->type).substr(kNamed.size()));
  }
  if (mount->type != "fuseblk") return kUnknownResolution;
  std::string found = UdevFileSystem(device);
  if (found.empty()) found = BootSectorFileSystem(mount->source);
  return FuseResolution(found);
}

int64_t ResolutionOf(const struct statfs& system, dev_t device) {
  const auto type = static_cast<int64_t>(system.f_type);
  if (type == kFuseMagic) return FuseMountResolution(device);
  if (type == kMsdosMagic) return kTwoSeconds;
  if (type == kExfatMagic) return kTenMilliseconds;
  if (type == kNtfs3Magic) return kHundredNanoseconds;
  if (type == kHfsMagic || type == kHfsPlusMagic || type == kIsofsMagic) return kOneSecond;
  for (const int64_t network : kNetworkMagics) {
    if (type == network) return kUnknownResolution;
  }
  return kNanosecond;
}

}  // namespace

int64_t LocalFolder::TimeResolution() const {
  struct stat status {};
  struct statfs system {};
  if (fstat(fd(), &status) != 0 || fstatfs(fd(), &system) != 0) return kUnknownResolution;
  return ResolutionOf(system, status.st_dev);
}

bool LocalFolder::AnswersByRoundTrip() const {
  struct statfs system {};
  if (fstatfs(fd(), &system) != 0) return false;
  const auto type = static_cast<int64_t>(system.f_type);
  for (const int64_t magic : kNetworkMagics) {
    if (type == magic) return true;
  }
  return type == kFuseMagic;
}

}  // namespace tandemark::fs
