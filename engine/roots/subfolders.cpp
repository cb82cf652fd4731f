#include "engine/roots/subfolders.h"

#include <algorithm>
#include <optional>

#include "engine/fs/attributes.h"
#include "engine/fs/fs.h"
#include "engine/roots/root_traits.h"
#include "platform/subfolder_counts.h"

namespace tandemark {

namespace {

unsigned char FoldedByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
}

bool Stopped(const StopFlag* stop) {
  return stop != nullptr && stop->load(std::memory_order_relaxed);
}

// The walk of a root on a server: each level through its open parent, so
// that a link is told by the listing and never entered.
void WalkRemote(const fs::Folder& folder, const std::string& path, bool exclude_hidden,
                const StopFlag* stop, size_t limit, std::vector<std::string>& folders) {
  const fs::HiddenEntries hidden =
      exclude_hidden ? fs::HiddenEntries::kLeftOut : fs::HiddenEntries::kUnmarked;
  for (const fs::ListingEntry& entry : fs::ListFolder(folder, hidden, false)) {
    if (Stopped(stop) || folders.size() > limit) return;
    if ((entry.attributes & kFolderAttribute) == 0 || entry.is_link) continue;
    if (entry.name.starts_with('.')) continue;
    const std::string below = path + "/" + entry.name;
    folders.push_back(below);
    WalkRemote(folder.Below(entry.name), below, exclude_hidden, stop, limit, folders);
  }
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
                                           const StopFlag* stop, RootFolders* roots, size_t limit) {
  std::vector<std::string> folders{root + "/"};
  if (!TraitsOf(root).has_local_path) {
    if (roots != nullptr) {
      WalkRemote(roots->Open(root, false), root, exclude_hidden, stop, limit, folders);
    }
    std::sort(folders.begin(), folders.end(), FolderNameLess);
    return folders;
  }
  const std::optional<platform::SubfolderCounts> counts = platform::SubfolderCounts::Of(root);
  // Links are never entered, so the walk sees a tree: each folder is added by
  // its parent and listed once when the walk reaches it. Sorting waits until
  // the end.
  for (size_t position = 0; position < folders.size(); ++position) {
    if (Stopped(stop) || folders.size() > limit) break;
    std::string folder = folders[position];
    if (!folder.empty() && folder.back() == '/') folder.pop_back();
    // Reading a folder of files to find none costs far more than its status.
    if (position > 0 && counts && counts->HoldsNoSubfolder(folder)) continue;
    for (const std::string& name : fs::ListFolderNames(folder, !exclude_hidden)) {
      if (!name.starts_with('.')) folders.push_back(folder + "/" + name);
    }
  }
  std::sort(folders.begin(), folders.end(), FolderNameLess);
  return folders;
}

std::vector<std::string> RelativeSubFolders(const std::string& root, bool exclude_hidden,
                                            const StopFlag* stop, RootFolders* roots,
                                            size_t limit) {
  std::vector<std::string> names = CollectSubFolders(root, exclude_hidden, stop, roots, limit);
  for (std::string& name : names) name.erase(0, root.size());
  return names;
}

}  // namespace tandemark
