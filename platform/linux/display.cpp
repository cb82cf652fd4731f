/*
 * Judges by environment variables alone, without trying a connection; one that is set but empty
 * counts as unset.
 */
#include "platform/display.h"

#include <cstdlib>

namespace tandemark::platform {
namespace {

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace

bool HasDisplay() {
  return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY") || IsSet("QT_QPA_PLATFORM");
}

}  // namespace tandemark::platform
