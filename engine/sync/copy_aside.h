#pragma once

#include <string>

#include "engine/fs/fs.h"
#include "engine/sync/sync_folder.h"

namespace tandemark {

// Where a file about to be replaced is copied aside. The saved-files value is
// a plain prefix of the copy-aside paths: up to its last "/" the folder, the
// rest the start of each name.
struct CopyAside {
  const fs::Folder& folder;  // the saved-files folder, opened once a run; not valid when missing
  std::string name;          // within `folder`
  std::string path;          // for the outcome line
};

// "[YYMMDDhhmm]name" at the context's "now", or "[YYMMDDhhmm-2]name" and
// onwards when that is taken: an earlier copy aside is never overwritten. A
// dry run remembers the names it gave, as a real run would find them taken.
CopyAside ChooseCopyAside(const std::string& name, SyncContext& context);

}  // namespace tandemark
