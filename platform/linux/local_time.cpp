/*
 * Converts with localtime_r, which fills the caller's struct instead of shared static storage.
 */
#include "platform/local_time.h"

namespace tandemark::platform {

std::tm LocalTime(std::time_t seconds) {
  std::tm local{};
  localtime_r(&seconds, &local);
  return local;
}

}  // namespace tandemark::platform
