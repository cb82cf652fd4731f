/*
 * Makes a path absolute and free of links even when its end does not exist yet. The longest
 * beginning that exists goes through realpath, and the names after it are applied as text.
 */
#include "platform/opened_path.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <vector>

namespace tandemark::platform {
namespace {

std::vector<std::string> ComponentsOf(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start < path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    // Leading, doubled and trailing slashes yield no empty parts.
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string Joined(const std::vector<std::string>& parts, size_t count) {
  std::string path;
  for (size_t index = 0; index < count; ++index) path += "/" + parts[index];
  return path.empty() ? "/" : path;
}

// "." and ".." of names that are no folders yet, resolved as the names say.
std::string WithNamesResolved(const std::string& base, const std::vector<std::string>& parts,
                              size_t from) {
  std::vector<std::string> resolved = ComponentsOf(base);
  for (size_t index = from; index < parts.size(); ++index) {
    if (parts[index] == ".") continue;
    if (parts[index] == "..") {
      // At the root, ".." stays at the root.
      if (!resolved.empty()) resolved.pop_back();
      continue;
    }
    resolved.push_back(parts[index]);
  }
  return Joined(resolved, resolved.size());
}

}  // namespace

std::string OpenedPath(const std::string& path) {
  std::string absolute = path;
  if (!absolute.starts_with('/')) {
    char folder[PATH_MAX];
    if (getcwd(folder, sizeof folder) == nullptr) return path;
    absolute = std::string(folder) + "/" + path;
  }
  const std::vector<std::string> parts = ComponentsOf(absolute);
  // Say /home/link leads to /data and "new" does not exist: for /home/link/new/../x the counts 5,
  // 4 and 3 fail, 2 gives /data, and the remaining names make it /data/x.
  for (size_t count = parts.size(); count > 0; --count) {
    const std::unique_ptr<char, decltype(&std::free)> real(
        realpath(Joined(parts, count).c_str(), nullptr), &std::free);
    if (real) return WithNamesResolved(real.get(), parts, count);
  }
  // Reached when not even the first name resolves, or when there are no names at all, which gives
  // "/".
  return WithNamesResolved("/", parts, 0);
}

}  // namespace tandemark::platform
