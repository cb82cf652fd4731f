#pragma once

#include <vector>

#include "engine/fs/fs_types.h"
#include "engine/sync/mask.h"
#include "engine/sync/run_options.h"

namespace tandemark {

// Which entries of a source folder a run takes part in: files, not hidden
// by a leading dot, with the archive flag when only those are wanted, and
// matched by the masks as the mask mode says.
class FileSelection {
 public:
  explicit FileSelection(const RunOptions& options);

  bool Selected(const fs::ListingEntry& entry) const;  // throw SyncError

  // Whether a folder of these entries has a file that a run would copy into
  // a target folder that is still missing.
  bool HoldsFileToCopy(const std::vector<fs::ListingEntry>& entries) const;  // throw SyncError

 private:
  MaskMode mask_mode_;
  bool archive_only_;
  std::vector<Mask> masks_;
};

}  // namespace tandemark
