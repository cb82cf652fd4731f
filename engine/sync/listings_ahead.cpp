#include "engine/sync/listings_ahead.h"

#include <algorithm>
#include <cerrno>

namespace tandemark {
namespace {

// How far the thread runs ahead of the pair at hand, in folder entries.
struct Reach {
  size_t ahead;     // the furthest entry listed
  size_t refilled;  // the thread lists more once the next entry is this close
  size_t batch;     // the most entries listed together
};
// On a local disk: enough to keep both cores busy, few enough that only a
// handful of folders' entries are held.
constexpr Reach kOnADisk{2, 2, 1};
// Where requests are round trips: many folders listed together, so that
// they share their round trips, and still a bounded number of entries held.
constexpr Reach kByRoundTrip{256, 128, 256};

}  // namespace

ListingsAhead::ListingsAhead(std::function<fs::Folder(bool create)> open_root,
                             const std::vector<FolderEntry>& folders,
                             fs::HiddenEntries hidden_entries, bool with_archive_flag,
                             MadeAheadFrom made_ahead_from)
    : open_root_(std::move(open_root)),
      folders_(folders),
      hidden_entries_(hidden_entries),
      with_archive_flag_(with_archive_flag),
      made_ahead_from_(std::move(made_ahead_from)),
      thread_([this] { Work(); }) {}

ListingsAhead::~ListingsAhead() {
  {
    const std::lock_guard lock(mutex_);
    ending_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void ListingsAhead::Reached(size_t index) {
  {
    const std::lock_guard lock(mutex_);
    at_hand_ = index;
    next_ = std::max(next_, index);
    listed_.erase(listed_.begin(), listed_.lower_bound(index));
  }
  changed_.notify_all();
}

std::optional<fs::ListedFolder> ListingsAhead::Take(size_t index) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return given_up_ || (index < next_ && !Listing(index)); });
  const auto found = listed_.find(index);
  if (found == listed_.end()) return std::nullopt;
  std::optional<fs::ListedFolder> listing = std::move(found->second);
  listed_.erase(found);
  return listing;
}

void ListingsAhead::Work() {
  fs::Folder root;
  try {
    root = open_root_(false);
  } catch (...) {
    // Left to the pairs, which meet the same trouble in their own turn.
  }
  // A root still to be made has no folders below it: each is read as
  // missing, without a request, and the pair that needs one makes it.
  if (!root.valid() && root.error() != ENOENT) {
    {
      const std::lock_guard lock(mutex_);
      given_up_ = true;
    }
    changed_.notify_all();
    return;
  }
  // A root on a server that is still to be made answers by round trip once
  // it is made.
  const Reach reach = made_ahead_from_ || fs::AnswersByRoundTrip(root) ? kByRoundTrip : kOnADisk;
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [&] {
      while (next_ < folders_.size() && !folders_[next_].ticked) ++next_;
      return ending_ || (next_ < folders_.size() && next_ <= at_hand_ + reach.refilled);
    });
    if (ending_) return;
    std::vector<size_t> indexes;
    std::vector<std::string> relatives;
    for (;
         next_ < folders_.size() && next_ <= at_hand_ + reach.ahead && indexes.size() < reach.batch;
         ++next_) {
      if (!folders_[next_].ticked) continue;
      indexes.push_back(next_);
      relatives.push_back(folders_[next_].name);
    }
    listing_.emplace(indexes.front(), indexes.back());
    lock.unlock();
    std::vector<fs::ListedFolder> listed;
    try {
      listed = fs::ListFoldersBelow(root, relatives, hidden_entries_, with_archive_flag_);
      if (made_ahead_from_) MakeAhead(root, indexes, relatives, listed);
    } catch (...) {
      // Left to the pairs, which meet the same trouble in their own turn.
    }
    lock.lock();
    listing_.reset();
    for (size_t at = 0; at < listed.size(); ++at) {
      if (indexes[at] >= at_hand_) listed_.emplace(indexes[at], std::move(listed[at]));
    }
    changed_.notify_all();
  }
}

void ListingsAhead::MakeAhead(fs::Folder& root, const std::vector<size_t>& indexes,
                              const std::vector<std::string>& relatives,
                              std::vector<fs::ListedFolder>& listed) {
  std::vector<size_t> missing;  // of listed
  std::vector<std::string> missing_relatives;
  std::vector<fs::Folder> sources;
  for (size_t at = 0; at < listed.size(); ++at) {
    if (listed[at].folder.error() != ENOENT) continue;
    std::optional<fs::Folder> source;
    try {
      source = made_ahead_from_(indexes[at]);
    } catch (...) {
      // Left to the pair, which meets the same trouble in its own turn.
    }
    if (!source) continue;
    missing.push_back(at);
    missing_relatives.push_back(relatives[at]);
    sources.push_back(std::move(*source));
  }
  if (missing.empty()) return;
  if (!root.valid()) root = open_root_(true);
  std::vector<fs::Folder> made = fs::CreateFoldersBelow(root, missing_relatives);
  for (size_t at = 0; at < made.size(); ++at) {
    if (!made[at].valid()) continue;
    fs::GiveFolderModeOf(sources[at], made[at]);
    listed[missing[at]] = {std::move(made[at]), {}};
  }
}

}  // namespace tandemark
