/*
 * Opens the target root on first need and hands out the folders below it, with listings made ahead
 * on another thread where they can be used. Turn must name the pair before List, which takes the
 * listing by that index and otherwise reads the folder itself.
 */
#include "engine/target_root.h"

#include <sys/stat.h>

namespace tandemark {

TargetRoot::TargetRoot(std::string path) : path_(std::move(path)) {}

void TargetRoot::ListAhead(const std::vector<FolderEntry>& folders) {
  ahead_ = std::make_unique<TargetListings>(path_, folders);
}

void TargetRoot::Turn(size_t index) {
  turn_ = index;
  if (ahead_) ahead_->Reached(index);
}

fs::Folder TargetRoot::Reach(const std::string& relative, bool create) {  // throw SyncError
  // A root that failed to open is tried again on the next call.
  if (!folder_.valid()) {
    const std::string root = path_.empty() ? "/" : path_;
    // A root that cannot be made shows as a root that cannot be opened.
    if (create) fs::CreateFolderPath(root);
    folder_ = fs::Folder::Open(root);
  }
  fs::Folder folder = create ? folder_.CreateBelow(relative) : folder_.Below(relative);
  if (ahead_) NoteReached(folder);
  return folder;
}

TargetFolder TargetRoot::List(const std::string& relative) {  // throw SyncError
  if (ahead_) {
    std::optional<TargetListing> listed = ahead_->Take(turn_);
    // If two entries lead to one folder, the second insert fails and the folder is listed afresh,
    // as its early listing may predate changes made for the first.
    if (listed && reached_.insert(listed->identity).second) {
      return {std::move(listed->folder), std::move(listed->entries)};
    }
  }
  fs::Folder folder = Reach(relative, false);
  std::vector<fs::ListingEntry> entries =
      fs::ListFolder(folder, fs::HiddenEntries::kUnmarked, false);
  return {std::move(folder), std::move(entries)};
}

void TargetRoot::NoteReached(const fs::Folder& folder) {
  struct stat status {};
  if (folder.valid() && fstat(folder.fd(), &status) == 0) {
    reached_.insert({status.st_dev, status.st_ino});
  }
}

}  // namespace tandemark
