#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/fs/fs.h"
#include "engine/sync/run_options.h"

namespace tandemark {

// Lists the folders of a pass below one root on a thread of its own, ahead
// of the folder pair at hand, so that listing one side and working on the
// other overlap. On a local disk it runs a few pairs ahead, which keeps both
// cores busy; where each request is a round trip to a server, it runs many
// ahead and lists them together, their requests in flight at once. Only
// reads: a listing taken ahead is as stale as one taken when it is needed
// can be, and the pair decides on it the same way.
//
// Where the root is a round trip away and a pass writes into it, it can also
// make the folders that the pairs will copy into, so that the pairs find
// them made: the only writes it does.
class ListingsAhead {
 public:
  // For folders[index] found missing: the source folder whose mode it gets
  // when it is to be made ahead, or none to leave it to its pair. Called on
  // the thread.
  using MadeAheadFrom = std::function<std::optional<fs::Folder>(size_t index)>;

  // `open_root` opens the root, on the thread, making it first when asked
  // to; the ticked entries of `folders`, which must outlive this, in the
  // order of the pairs; each listed as ListFolder() lists it.
  ListingsAhead(std::function<fs::Folder(bool create)> open_root,
                const std::vector<FolderEntry>& folders, fs::HiddenEntries hidden_entries,
                bool with_archive_flag, MadeAheadFrom made_ahead_from = {});
  ~ListingsAhead();
  ListingsAhead(const ListingsAhead&) = delete;
  ListingsAhead& operator=(const ListingsAhead&) = delete;

  // The pair of folders[index] is at hand; listings of earlier pairs are
  // dropped.
  void Reached(size_t index);

  // The folder of folders[index] as reached and listed, waiting until it is.
  // None when the thread could not open the root or list it: it is then left
  // to the caller.
  std::optional<fs::ListedFolder> Take(size_t index);

 private:
  void Work();
  // Makes the missing folders of a batch that are to be made ahead; their
  // listings become the new, empty folders.
  void MakeAhead(fs::Folder& root, const std::vector<size_t>& indexes,
                 const std::vector<std::string>& relatives, std::vector<fs::ListedFolder>& listed);
  bool Listing(size_t index) const {
    return listing_ && index >= listing_->first && index <= listing_->second;
  }

  const std::function<fs::Folder(bool create)> open_root_;
  const std::vector<FolderEntry>& folders_;
  const fs::HiddenEntries hidden_entries_;
  const bool with_archive_flag_;
  const MadeAheadFrom made_ahead_from_;
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t at_hand_ = 0;
  size_t next_ = 0;  // the entry of folders_ the thread comes to next
  std::optional<std::pair<size_t, size_t>> listing_;  // the entries being listed, first and last
  std::map<size_t, fs::ListedFolder> listed_;
  bool given_up_ = false;  // the root could not be opened, and is not missing
  bool ending_ = false;
  std::thread thread_;  // last: starts once the rest is in place
};

}  // namespace tandemark
