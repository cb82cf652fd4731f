#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/fs/fs.h"
#include "engine/roots/root_folders.h"
#include "engine/sync/listings_ahead.h"
#include "engine/sync/run_options.h"

namespace tandemark {

// The root a pass writes into: opened once, when the first folder pair needs
// it, and created (with its missing parents) when a pair needs it made.
class TargetRoot {
 public:
  // `roots` must outlive this.
  TargetRoot(std::string path, RootFolders& roots);

  // Has the ticked entries of `folders` (which must outlive this) listed
  // ahead, in the order in which the pairs come; Turn() names the entry at
  // hand. On a server, the missing folders that `made_ahead_from` names are
  // made ahead as well.
  void ListAhead(const std::vector<FolderEntry>& folders,
                 ListingsAhead::MadeAheadFrom made_ahead_from = {});
  void Turn(size_t index);

  // The folder `relative` below the root, reached without following a link;
  // with `create`, made first where missing. Invalid when it cannot be
  // reached: ELOOP for a link in the way.
  fs::Folder Reach(const std::string& relative, bool create);  // throw SyncError

  // The folder `relative` (that of the pair at hand) and its entries.
  fs::ListedFolder List(const std::string& relative);  // throw SyncError

 private:
  // Notes which folder a pair reached: a listing made ahead of a folder that
  // an earlier pair of the pass may have written into is made again. False
  // when it was reached before, or cannot be told apart.
  bool NoteReached(const fs::Folder& folder);

  std::string path_;
  RootFolders& roots_;
  fs::Folder folder_;
  std::unique_ptr<ListingsAhead> ahead_;
  size_t turn_ = 0;
  std::set<std::pair<uint64_t, uint64_t>> reached_;  // identities
  // The folders of earlier pairs by name, letter case ignored: FUSE drivers
  // give one folder reached as "/A" and as "/a" on a case-insensitive drive
  // two inode numbers, so those alone do not tell that it was reached.
  std::set<std::string> reached_names_;
};

}  // namespace tandemark
