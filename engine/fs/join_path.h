#pragma once

#include <string>
#include <string_view>

namespace tandemark {

// `folder` and `name` with one "/" between them, not doubled when the folder
// already ends in one (a root of "/"): the paths of lines and messages.
inline std::string JoinPath(const std::string& folder, std::string_view name) {
  if (!folder.empty() && folder.back() == '/') return folder + std::string(name);
  return folder + "/" + std::string(name);
}

}  // namespace tandemark
