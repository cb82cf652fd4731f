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

// The folder that holds `path`: "." for a bare name, "/" for one at the top.
inline std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The last component of `path`.
inline std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace tandemark
