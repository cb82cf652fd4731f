#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tandemark::platform {

// The content of the file at `path`; nothing when it cannot be opened. A read
// error ends the content early.
std::optional<std::string> ReadWholeFile(const std::string& path);

// Replaces the file at `path` (or makes it) with `data` through a new
// temporary beside it, written, synced and renamed over it, so that the file
// is always either the old content or the new. A file there keeps its
// permission bits; one that the user may not write, by those bits or by the
// system's check, stays as it is although a rename would pass. False when
// the file was not replaced; the temporary is then gone.
bool WriteWholeFile(const std::string& path, std::string_view data);

}  // namespace tandemark::platform
