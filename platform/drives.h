#pragma once

#include <string>
#include <vector>

namespace tandemark::platform {

// Where the system declares the drives it mounts by name: a table in the
// form MountPointsOf reads.
std::string SystemDriveTable();

// The folders in which desktops mount removable drives, as
// <folder>/<user>/<drive>.
std::vector<std::string> RemovableMediaFolders();

// The mount points that the drive table `table` lists, absolute paths only:
// swap and pseudo entries have none. None when the table cannot be read.
std::vector<std::string> MountPointsOf(const std::string& table);

// Whether a drive is mounted at `folder` ("/" always is); links followed. A
// missing folder, or one that cannot be looked at, is none.
bool IsMountPoint(const std::string& folder);

}  // namespace tandemark::platform
