#pragma once

#include <chrono>

namespace tandemark::testing {

// How long a fixture's own start (a server, a mount, a key) may take: the
// tests share two cores with other work, where a start can take many times
// its usual second. Time-outs of the program under test are set apart and
// stay short.
inline constexpr std::chrono::seconds kFixtureStartLimit{60};

}  // namespace tandemark::testing
