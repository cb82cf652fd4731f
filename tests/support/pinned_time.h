#pragma once

#include <chrono>

#include "engine/sync/clock.h"

namespace tandemark::testing {

// 2024-01-05 09:07:30 in the CET zone the tests run in.
inline const TimePoint kPinned = std::chrono::sys_days{std::chrono::year{2024} / 1 / 5} +
                                 std::chrono::hours{8} + std::chrono::minutes{7} +
                                 std::chrono::seconds{30};

}  // namespace tandemark::testing
