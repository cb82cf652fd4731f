#include "engine/roots/unlisted_folders.h"

#include <algorithm>
#include <unordered_set>

#include "engine/roots/root_traits.h"
#include "engine/roots/subfolders.h"

namespace tandemark {
namespace {

constexpr char kUnlistedFolder[] = "1 folder not in the list: press ... of root A to list it";
constexpr char kUnlistedFolders[] = " folders not in the list: press ... of root A to list them";
constexpr char kUnlistedMany[] = " folders not in the list: press ... of root A";

}  // namespace

std::optional<size_t> CountUnlistedFolders(const std::string& root_a, bool exclude_hidden,
                                           const std::vector<FolderEntry>& listed, size_t cap,
                                           const StopFlag* stop) {
  if (TraitsOf(root_a).answers_by_round_trip) return 0;
  std::unordered_set<std::string> names;
  for (const FolderEntry& entry : listed) names.insert(entry.name);
  // Once more folders are found than the list names, the root and `cap`
  // together, more than `cap` of them are missing from it.
  const std::vector<std::string> found =
      RelativeSubFolders(root_a, exclude_hidden, stop, nullptr, names.size() + 1 + cap);
  if (stop != nullptr && stop->load(std::memory_order_relaxed)) return std::nullopt;
  const auto unlisted = static_cast<size_t>(std::count_if(
      found.begin(), found.end(),
      [&names](const std::string& name) { return name != "/" && !names.contains(name); }));
  return std::min(unlisted, cap + 1);
}

std::string UnlistedFoldersNote(size_t count) {
  if (count == 0) return {};
  if (count == 1) return kUnlistedFolder;
  if (count > kUnlistedCap) return "More than " + std::to_string(kUnlistedCap) + kUnlistedMany;
  return std::to_string(count) + kUnlistedFolders;
}

}  // namespace tandemark
