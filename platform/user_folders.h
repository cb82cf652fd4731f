#pragma once

#include <string>

namespace tandemark::platform {

// The folder in which the user's programs keep their settings, with a
// trailing "/": on Linux $XDG_CONFIG_HOME, or ~/.config/ when that is unset,
// empty or relative (as the XDG base-directory rules say).
std::string UserConfigFolder();

// Makes the folder `path`, which only the user may enter (mode 0700 on
// Linux); 0, or an errno-style code (EEXIST when it is there already).
int MakePrivateFolder(const std::string& path);

// Whether the user may make files in `folder`.
bool CanWriteFolder(const std::string& folder);

}  // namespace tandemark::platform
