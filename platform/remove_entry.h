#pragma once

#include <string>

namespace tandemark::platform {

// Removes the file at `path` (a link there, not what it points to), also
// while it is held open; false when it is not removed.
bool RemoveFile(const std::string& path);

// Removes the folder at `path` when it is empty; false when it is not
// removed.
bool RemoveEmptyFolder(const std::string& path);

}  // namespace tandemark::platform
