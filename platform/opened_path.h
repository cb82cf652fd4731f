#pragma once

#include <string>

namespace tandemark::platform {

// The absolute path that opening `path` reaches: made absolute against the
// working folder, links followed and "." and ".." resolved as far as the
// path exists; the part that does not exist yet is taken as written, its
// "." and ".." resolved by name.
std::string OpenedPath(const std::string& path);

}  // namespace tandemark::platform
