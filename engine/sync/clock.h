#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace tandemark {

using TimePoint = std::chrono::system_clock::time_point;

// Passed in wherever "now" matters (copy-aside names, status and log lines),
// so tests can pin it.
using Clock = std::function<TimePoint()>;

Clock SystemClock();

// The locale's short date, a space and the time with hours, minutes and
// seconds; the space and the time are left out at exactly midnight.
std::string FormatLocalDateTime(TimePoint time);

}  // namespace tandemark
