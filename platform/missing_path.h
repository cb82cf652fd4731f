#pragma once

#include <string>

namespace tandemark::platform {

// Whether nothing is at `path`, links followed: no such entry, or a part of
// the path that is not a folder. A path that cannot be looked at (no
// permission) is not taken for missing.
bool PathMissing(const std::string& path);

}  // namespace tandemark::platform
