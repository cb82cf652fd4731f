#pragma once

#include <optional>
#include <string>

namespace tandemark::platform {

// The running program's own full path as the system records it
// (/proc/self/exe on Linux), never taken from argv[0] or the environment;
// nothing when it cannot be read.
std::optional<std::string> ProgramPath();

}  // namespace tandemark::platform
