#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "engine/clock.h"
#include "engine/fs.h"
#include "engine/run_options.h"
#include "engine/sync_ui.h"

namespace tandemark {

// What a run has done so far.
struct RunTally {
  int32_t files_viewed = 0;
  int32_t actions = 0;  // "[New file] ", "[Replaced] " and "[Saved] " lines
  int32_t failed = 0;   // "[Failed] " lines
  bool folder_creation_failed = false;
};

struct SyncContext {
  const RunOptions& options;
  SyncUi& ui;
  const Clock& now;
  RunTally& tally;
  fs::TransferFn transfer = fs::TransferData;
  // The copy-aside paths a dry run has named, so that a later one in the same
  // run gets the next free name, as it would in a real run.
  std::set<std::string> dry_run_copies_aside = {};
  fs::TimeResolutions time_resolutions = {};
};

// Brings the files lying directly in `source` over to `target`, one way.
// Adds one outcome line per action through context.ui.
void SyncFolder(const std::string& source, const std::string& target,
                SyncContext& context);  // throw SyncError

}  // namespace tandemark
