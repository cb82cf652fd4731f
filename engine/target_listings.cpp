#include "engine/target_listings.h"

namespace tandemark {
namespace {

// How far the thread runs ahead of the pair at hand, in folder entries:
// enough to keep both cores busy, few enough that only a handful of folders'
// entries are held.
constexpr size_t kEntriesAhead = 2;

std::optional<TargetListing> ListTarget(const fs::Folder& root, const std::string& relative) {
  TargetListing listing{root.Below(relative), {}, {}};
  if (!listing.folder.valid()) return std::nullopt;
  const auto identity = listing.folder.access().Identity();
  if (!identity) return std::nullopt;
  listing.identity = *identity;
  listing.entries = fs::ListFolder(listing.folder, fs::HiddenEntries::kUnmarked, false);
  return listing;
}

}  // namespace

TargetListings::TargetListings(std::function<fs::Folder()> open_root,
                               const std::vector<FolderEntry>& folders)
    : open_root_(std::move(open_root)), folders_(folders), thread_([this] { Work(); }) {}

TargetListings::~TargetListings() {
  {
    const std::lock_guard lock(mutex_);
    ending_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void TargetListings::Reached(size_t index) {
  {
    const std::lock_guard lock(mutex_);
    at_hand_ = index;
    next_ = std::max(next_, index);
    listed_.erase(listed_.begin(), listed_.lower_bound(index));
  }
  changed_.notify_all();
}

std::optional<TargetListing> TargetListings::Take(size_t index) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return listing_ != index; });
  const auto found = listed_.find(index);
  if (found == listed_.end()) {
    next_ = std::max(next_, index + 1);
    return std::nullopt;
  }
  std::optional<TargetListing> listing = std::move(found->second);
  listed_.erase(found);
  return listing;
}

void TargetListings::Work() {
  fs::Folder root;
  try {
    root = open_root_();
  } catch (...) {
    // Left to the pairs, which meet the same trouble in their own turn.
  }
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [&] {
      while (next_ < folders_.size() && !folders_[next_].ticked) ++next_;
      return ending_ || (next_ < folders_.size() && next_ <= at_hand_ + kEntriesAhead);
    });
    if (ending_) return;
    const size_t index = next_++;
    listing_ = index;
    lock.unlock();
    std::optional<TargetListing> listing;
    try {
      listing = ListTarget(root, folders_[index].name);
    } catch (...) {
      // Left to the pair, which meets the same trouble in its own turn.
    }
    lock.lock();
    listing_.reset();
    if (index >= at_hand_) listed_.emplace(index, std::move(listing));
    changed_.notify_all();
  }
}

}  // namespace tandemark
