/*
 * Paths go into outcome lines as one-line text and come back out by matching the tags as prefixes,
 * so a path read back is the shown form, with "?" where a control byte was.
 */
#include "engine/sync/outcome_line.h"

#include <string_view>

#include "engine/sync/messages.h"

namespace tandemark {

std::string VisiblePath(std::string path) {
  for (char& c : path) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes from 0x80 up stay, so UTF-8 names keep their characters.
    if (byte < 0x20 || byte == 0x7F) c = '?';
  }
  return path;
}

std::string PathOfOutcomeLine(const std::string& line) {
  const std::string_view text = line;
  for (const std::string_view tag :
       {kNewFileTag, kReplacedTag, kSavedTag, kWouldAskTag, kStoppedTag}) {
    if (text.starts_with(tag)) return std::string(text.substr(tag.size()));
  }
  if (text.starts_with(kFailedTag)) {
    const std::string_view rest = text.substr(std::string_view(kFailedTag).size());
    // Searching from the end keeps a " (" inside the path: "[Failed] /a (1).txt (read-only)" gives
    // "/a (1).txt".
    return std::string(rest.substr(0, rest.rfind(" (")));
  }
  return line;
}

std::string WrittenPathOfOutcomeLine(const std::string& line) {
  const std::string_view text = line;
  for (const std::string_view tag : {kNewFileTag, kReplacedTag, kSavedTag}) {
    if (text.starts_with(tag)) return std::string(text.substr(tag.size()));
  }
  return {};
}

}  // namespace tandemark
