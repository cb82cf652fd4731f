#include <sys/stat.h>
#include <sys/statfs.h>

#include <cstdint>
#include <optional>
#include <string>

#include "engine/fs/fs.h"
#include "engine/fs/local/mount_table.h"
#include "platform/opened_path.h"

namespace tandemark::fs {
namespace {

// FAT12 and FAT16 have fewer clusters than this; FAT32 has more.
constexpr uint64_t kFewestFat32Clusters = 65525;

// The nearest folder at or above `path` that exists, as the drive that a
// missing root would be made on.
bool StatusOfNearest(std::string path, struct stat& status, struct statfs& system) {
  while (true) {
    if (stat(path.c_str(), &status) == 0 && statfs(path.c_str(), &system) == 0) return true;
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || path == "/") return false;
    path = slash == 0 ? "/" : path.substr(0, slash);
  }
}

}  // namespace

bool DriveDamagedByRenames(const std::string& path) {
  struct stat status {};
  struct statfs system {};
  if (!StatusOfNearest(platform::OpenedPath(path), status, system)) return false;
  if (static_cast<int64_t>(system.f_type) != kFuseMagic) return false;
  const std::optional<MountOf> mount = FindMount(status.st_dev);
  // fusefat tells its data clusters as the count of files. On FAT12 and
  // FAT16, some dozens of renames in one folder leave entries twice, lose
  // files and give clusters that hold a file to the folder or to another.
  return mount && mount->type == "fuse.fusefat" && system.f_files < kFewestFat32Clusters;
}

}  // namespace tandemark::fs
