#pragma once

#include <string>

// Look-ups the folder-pair sync needs beyond fs.h; none of them follows a link
// at the path itself, since a copy replaces such a link rather than writing
// through it.
namespace tandemark::fs {

// Gives `folder` the permission bits of `model` (links followed for both).
// False on failure.
bool GiveFolderModeOf(const std::string& model, const std::string& folder);

// The owner's write permission is missing. A link is never read-only.
bool IsReadOnly(const std::string& path);

// Something, a dangling link included, occupies the path.
bool PathTaken(const std::string& path);

}  // namespace tandemark::fs
