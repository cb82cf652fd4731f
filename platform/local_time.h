#pragma once

#include <ctime>

namespace tandemark::platform {

// The calendar fields of `seconds` in the user's time zone; safe from any
// thread, unlike std::localtime.
std::tm LocalTime(std::time_t seconds);

}  // namespace tandemark::platform
