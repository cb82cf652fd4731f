#include "engine/subfolders.h"

#include <algorithm>

#include "engine/fs.h"

namespace tandemark {

namespace {

unsigned char FoldedByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
}

}  // namespace

bool FolderNameLess(std::string_view a, std::string_view b) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t index = 0; index < common; ++index) {
    const unsigned char left = FoldedByte(a[index]);
    const unsigned char right = FoldedByte(b[index]);
    if (left != right) return left < right;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

std::vector<std::string> CollectSubFolders(const std::string& root, bool exclude_hidden,
                                           const StopFlag* stop) {
  std::vector<std::string> folders{root + "/"};
  // Links are never entered, so the walk sees a tree: each folder is added by
  // its parent and listed once when the walk reaches it. Sorting waits until
  // the end.
  for (size_t position = 0; position < folders.size(); ++position) {
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) break;
    std::string folder = folders[position];
    if (!folder.empty() && folder.back() == '/') folder.pop_back();
    for (const std::string& name : fs::ListFolderNames(folder, !exclude_hidden)) {
      if (!name.starts_with('.')) folders.push_back(folder + "/" + name);
    }
  }
  std::sort(folders.begin(), folders.end(), FolderNameLess);
  return folders;
}

std::vector<std::string> RelativeSubFolders(const std::string& root, bool exclude_hidden,
                                            const StopFlag* stop) {
  std::vector<std::string> names = CollectSubFolders(root, exclude_hidden, stop);
  for (std::string& name : names) name.erase(0, root.size());
  return names;
}

}  // namespace tandemark
