#pragma once

#include <string>

namespace tandemark::testing {

// A settings file for batch mode with one profile "Run" from `source` to
// `destination`, the root alone ticked, and no log. `profile_lines` (each
// ending in CR LF) are added to the profile's section.
std::string BatchSettings(const std::string& source, const std::string& destination,
                          const std::string& profile_lines = "");

}  // namespace tandemark::testing
