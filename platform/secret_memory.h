#pragma once

#include <string>

namespace tandemark::platform {

// Overwrites a password or passphrase in place, in a way the compiler may not
// leave out as a dead store.
void Wipe(std::string& secret);

}  // namespace tandemark::platform
