/*
 * Makes and recognizes temporary file names, checks single names, splits the text of a hidden list
 * and turns error numbers into words. NewTemporaryName() and IsTemporaryName() share the constants
 * below, so changing one of these also changes which names left by earlier runs are recognized.
 */
#include <cstring>
#include <random>
#include <string_view>

#include "engine/fs/fs.h"
#include "engine/sync/messages.h"

// What every file system names and says alike.
namespace tandemark::fs {
namespace {

constexpr char kTempPrefix[] = ".tandemark-";
constexpr char kTempLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr size_t kTempRandomLength = 6;

}  // namespace

std::string NewTemporaryName() {
  // One a thread: copies run on several.
  thread_local std::mt19937 generator{std::random_device{}()};
  // Both bounds are inclusive and sizeof counts the closing NUL: 62 letters give 63, so the last
  // index is 61.
  std::uniform_int_distribution<size_t> letter(0, sizeof kTempLetters - 2);
  std::string name = kTempPrefix;
  for (size_t i = 0; i < kTempRandomLength; ++i) name += kTempLetters[letter(generator)];
  return name;
}

bool IsTemporaryName(const std::string& name) {
  const std::string_view prefix = kTempPrefix;
  // The length is exact: 11 for the prefix plus 6, so 17.
  return name.size() == prefix.size() + kTempRandomLength && name.starts_with(prefix) &&
         name.find_first_not_of(kTempLetters, prefix.size()) == std::string::npos;
}

bool IsFileName(std::string_view name) {
  // The explicit length 2 keeps the NUL in the set; without it the literal would end there.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

std::unordered_set<std::string> HiddenListNames(std::string_view text) {
  std::unordered_set<std::string> names;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // Lists with "\r\n" line ends give the same names.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) names.emplace(line);
    start = end + 1;
  }
  return names;
}

std::string FailureText(int error) {
  switch (error) {
    case kSizeNotTold:
      return kSizeNotToldReason;
    case kTimeNotTold:
      return kTimeNotToldReason;
    case kNotRenamed:
      return kNotRenamedReason;
    default:
      return std::strerror(error);
  }
}

std::string SystemErrorText(int code) {
  // The system's text for 0 would read as success.
  if (code == 0) return "A call to an OS function failed";
  return "System Error.  Code: " + std::to_string(code) + ".\r\n" + std::strerror(code);
}

}  // namespace tandemark::fs
