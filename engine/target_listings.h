#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/fs.h"
#include "engine/run_options.h"

namespace tandemark {

// A target folder as listed: the open folder, its entries, and which folder
// it is, so that one reached twice in a pass can be told.
struct TargetListing {
  fs::Folder folder;
  std::vector<fs::ListingEntry> entries;
  std::pair<uint64_t, uint64_t> identity;  // see FolderAccess::Identity
};

// Lists the target folders of a pass on a thread of its own, a few folder
// pairs ahead of the one at hand, so that the listing of the targets and that
// of the sources share the machine's cores. Only reads: a listing taken ahead
// is as stale as one taken when it is needed can be, and the pair decides on
// it the same way.
class TargetListings {
 public:
  // `open_root` opens the target root, on the thread; the ticked entries of
  // `folders`, which must outlive this, in the order of the pairs.
  TargetListings(std::function<fs::Folder()> open_root, const std::vector<FolderEntry>& folders);
  ~TargetListings();
  TargetListings(const TargetListings&) = delete;
  TargetListings& operator=(const TargetListings&) = delete;

  // The pair of folders[index] is at hand; listings of earlier pairs are
  // dropped.
  void Reached(size_t index);

  // The listing for folders[index], waiting while it is being made. None when
  // the thread has not come to it (it is then left to the caller) or could
  // not reach the folder.
  std::optional<TargetListing> Take(size_t index);

 private:
  void Work();

  const std::function<fs::Folder()> open_root_;
  const std::vector<FolderEntry>& folders_;
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t at_hand_ = 0;
  size_t next_ = 0;  // the entry of folders_ the thread comes to next
  std::optional<size_t> listing_;
  std::map<size_t, std::optional<TargetListing>> listed_;
  bool ending_ = false;
  std::thread thread_;  // last: starts once the rest is in place
};

}  // namespace tandemark
