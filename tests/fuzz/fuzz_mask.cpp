// A valid mask never throws; an invalid one throws the documented error for
// every name it is tested against.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/sync/mask.h"
#include "engine/sync/sync_error.h"

namespace {

// Leaves message untouched when nothing is thrown, so two valid calls both end with empty text. An
// exception of another type escapes and ends the fuzz run.
bool Throws(const tandemark::Mask& mask, std::string_view name, std::string& message) {
  try {
    mask.Matches(name);
    return false;
  } catch (const tandemark::SyncError& error) {
    message = error.what();
    return true;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // The first NUL parts mask from name: "*.txt\0a.txt" gives "*.txt" and "a.txt". Without one, the
  // whole input is the mask and the name is empty.
  const size_t split = input.find('\0');
  const std::string_view mask_text = input.substr(0, split);
  const std::string_view name =
      split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

  // Built outside any try block, so an invalid mask may be reported by Matches only, not by the
  // constructor.
  const tandemark::Mask mask(mask_text);
  std::string first;
  std::string second;
  const bool invalid = Throws(mask, name, first);
  if (invalid != Throws(mask, "another name.txt", second) || first != second) std::abort();
  if (invalid) {
    // The first test proves the text is not empty before back() reads it.
    if (first.rfind("'", 0) != 0 || first.find("' is an invalid mask at (") == std::string::npos ||
        first.back() != ')') {
      std::abort();
    }
  }
  return 0;
}
