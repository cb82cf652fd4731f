// Whatever a hand-edited "Profiles" value holds, the names read from it are
// written and read back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "settings/comma_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto names = tandemark::FromCommaText(text);
  if (tandemark::FromCommaText(tandemark::ToCommaText(names)) != names) std::abort();
  return 0;
}
