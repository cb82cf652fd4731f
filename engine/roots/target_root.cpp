#include "engine/roots/target_root.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "engine/roots/root_traits.h"

namespace tandemark {
namespace {

// The name under which a file system that ignores letter case may know a
// folder: ASCII letters folded; a name beyond ASCII may fold by rules that
// differ between file systems, so every such name is taken for any other.
// Empty levels and "." name none.
std::string CaseBlindKey(const std::string& relative) {
  std::string key;
  size_t start = 0;
  while (start <= relative.size()) {
    size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    const std::string_view level(relative.data() + start, end - start);
    start = end + 1;
    if (level.empty() || level == ".") continue;
    key += '/';
    if (std::any_of(level.begin(), level.end(),
                    [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
      key += '\x80';
      continue;
    }
    for (const char c : level) key += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return key;
}

}  // namespace

TargetRoot::TargetRoot(std::string path, RootFolders& roots)
    : path_(std::move(path)), roots_(roots) {}

void TargetRoot::ListAhead(const std::vector<FolderEntry>& folders,
                           ListingsAhead::MadeAheadFrom made_ahead_from) {
  // On a local disk a folder is made in the time it takes to hand it over.
  if (!TraitsOf(path_).answers_by_round_trip) made_ahead_from = nullptr;
  ahead_ = std::make_unique<ListingsAhead>(
      [this](bool create) { return roots_.Open(path_, create); }, folders,
      fs::HiddenEntries::kUnmarked, false, std::move(made_ahead_from));
}

void TargetRoot::Turn(size_t index) {
  turn_ = index;
  if (ahead_) ahead_->Reached(index);
}

fs::Folder TargetRoot::Reach(const std::string& relative, bool create) {  // throw SyncError
  if (!folder_.valid()) folder_ = roots_.Open(path_, create);
  fs::Folder folder = create ? folder_.CreateBelow(relative) : folder_.Below(relative);
  if (ahead_) NoteReached(folder);
  return folder;
}

fs::ListedFolder TargetRoot::List(const std::string& relative) {  // throw SyncError
  bool reached_by_name = false;
  if (ahead_) {
    std::optional<fs::ListedFolder> listed = ahead_->Take(turn_);
    reached_by_name = !reached_names_.insert(CaseBlindKey(relative)).second;
    // A folder not reached ahead is as good as one not reached now: a pair
    // that makes it makes it anew.
    if (listed && !reached_by_name && (!listed->folder.valid() || NoteReached(listed->folder))) {
      return std::move(*listed);
    }
  }
  fs::Folder folder = Reach(relative, false);
  std::vector<fs::ListingEntry> entries =
      fs::ListFolder(folder, fs::HiddenEntries::kUnmarked, false, reached_by_name);
  return {std::move(folder), std::move(entries)};
}

bool TargetRoot::NoteReached(const fs::Folder& folder) {
  if (!folder.valid()) return false;
  const auto identity = folder.access().Identity();
  return identity && reached_.insert(*identity).second;
}

}  // namespace tandemark
