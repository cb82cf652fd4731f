#include "engine/roots/root_checks.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/fs/fs.h"
#include "engine/roots/root_traits.h"
#include "platform/drives.h"
#include "platform/missing_path.h"
#include "platform/opened_path.h"

namespace tandemark {
namespace {

constexpr char kDriveNotMounted[] = "Drive not mounted: ";

using Components = std::vector<std::string>;

bool IsAbsolute(const std::string& path) { return !path.empty() && path.front() == '/'; }

// The non-empty parts of `text` between separators.
std::vector<std::string> PartsOf(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(separator, start);
    if (end == std::string::npos) end = text.size();
    if (end > start) parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Doubled and trailing "/" do not count.
Components ComponentsOf(const std::string& path) { return PartsOf(path, '/'); }

// The absolute path of the first `count` components.
std::string PathOf(const Components& parts, size_t count) {
  std::string path;
  for (size_t index = 0; index < count; ++index) path += "/" + parts[index];
  return path.empty() ? "/" : path;
}

bool IsAtOrBelow(const Components& path, const Components& folder) {
  return folder.size() <= path.size() && std::equal(folder.begin(), folder.end(), path.begin());
}

// The mount points the drive table lists, each as its components.
std::vector<Components> FstabMountPoints(const std::string& fstab) {
  std::vector<Components> points;
  for (const std::string& point : platform::MountPointsOf(fstab)) {
    points.push_back(ComponentsOf(point));
  }
  return points;
}

// Below <media folder>/<user>/, each folder is the mount point of one drive.
// Where <user> is a mount point itself, the drive is mounted there (as
// usbmount and the system's fstab do with /media/usb0 and /media/cdrom0).
bool OnMissingMediaDrive(const Components& root, const std::vector<std::string>& media_folders) {
  for (const std::string& folder : media_folders) {
    const Components media = ComponentsOf(folder);
    if (!IsAbsolute(folder) || !IsAtOrBelow(root, media) || root.size() < media.size() + 2) {
      continue;
    }
    if (platform::IsMountPoint(PathOf(root, media.size() + 1))) continue;
    if (!platform::IsMountPoint(PathOf(root, media.size() + 2))) return true;
  }
  return false;
}

// Looked at where opening the root leads, so that a link, a relative root or
// ".." cannot lead past the check onto the disk below an unmounted drive.
bool OnMissingDrive(const std::string& root, const std::vector<Components>& fstab_points,
                    const DriveTable& drives) {
  if (!TraitsOf(root).has_local_path) return false;
  const Components parts = ComponentsOf(platform::OpenedPath(root));
  for (const Components& point : fstab_points) {
    if (IsAtOrBelow(parts, point) && !platform::IsMountPoint(PathOf(point, point.size())))
      return true;
  }
  return OnMissingMediaDrive(parts, drives.media_folders);
}

// A root reached through a login is looked at once it is opened.
bool IsMissing(const std::string& root) {
  return TraitsOf(root).has_local_path && platform::PathMissing(root);
}

// A server's root is never on such a drive.
bool OnDriveDamagedByRenames(const std::string& root) {
  return TraitsOf(root).has_local_path && fs::DriveDamagedByRenames(root);
}

constexpr char kDriveNotSupported[] = "Drive not supported: ";
constexpr char kDamagedByRenames[] =
    " (fusefat damages FAT16 folders when files are renamed; mount the drive with the kernel's "
    "vfat driver)";
constexpr char kRootANotFound[] = "Root A not found: ";
constexpr char kRootBNotFound[] = "Root B not found: ";

}  // namespace

DriveTable DriveTableOfEnvironment() {
  DriveTable drives;
  if (const char* fstab = std::getenv("TANDEMARK_FSTAB")) drives.fstab = fstab;
  if (const char* media = std::getenv("TANDEMARK_MEDIA_ROOTS")) {
    drives.media_folders = PartsOf(media, ':');
  }
  return drives;
}

std::optional<std::string> RootProblem(const RunOptions& options) {
  const std::vector<Components> fstab_points = FstabMountPoints(options.drives.fstab);
  for (const std::string* root : {&options.root_a, &options.root_b}) {
    if (OnMissingDrive(*root, fstab_points, options.drives)) return kDriveNotMounted + *root;
  }
  const bool reads_a =
      options.direction == Direction::kAToB || options.direction == Direction::kBoth;
  const bool reads_b =
      options.direction == Direction::kBToA || options.direction == Direction::kBoth;
  if (reads_a && IsMissing(options.root_a)) return kRootANotFound + options.root_a;
  if (reads_b && IsMissing(options.root_b)) return kRootBNotFound + options.root_b;
  if (!options.dry_run) {
    for (const auto& [root, written] :
         {std::pair{&options.root_a, reads_b}, std::pair{&options.root_b, reads_a}}) {
      if (written && OnDriveDamagedByRenames(*root)) {
        return kDriveNotSupported + *root + kDamagedByRenames;
      }
    }
  }
  return std::nullopt;
}

void CheckRemoteRoots(const RunOptions& options, RootFolders& roots) {
  const bool reads_a =
      options.direction == Direction::kAToB || options.direction == Direction::kBoth;
  const bool reads_b =
      options.direction == Direction::kBToA || options.direction == Direction::kBoth;
  for (const auto& [root, read, missing] : {std::tuple{&options.root_a, reads_a, kRootANotFound},
                                            std::tuple{&options.root_b, reads_b, kRootBNotFound}}) {
    if (TraitsOf(*root).has_local_path) continue;
    const fs::Folder folder = roots.Open(*root, false);
    if (read && !folder.valid() && (folder.error() == ENOENT || folder.error() == ENOTDIR)) {
      throw RootUnavailable(missing + *root);
    }
  }
}

}  // namespace tandemark
