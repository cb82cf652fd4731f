#include "engine/sync/clock.h"

#include <ctime>

#include "platform/local_time.h"

namespace tandemark {

Clock SystemClock() {
  return [] { return std::chrono::system_clock::now(); };
}

std::string FormatLocalDateTime(TimePoint time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  const std::tm local = platform::LocalTime(seconds);
  const bool midnight = local.tm_hour == 0 && local.tm_min == 0 && local.tm_sec == 0;
  char text[128];
  const size_t length = std::strftime(text, sizeof text, midnight ? "%x" : "%x %X", &local);
  return std::string(text, length);
}

}  // namespace tandemark
