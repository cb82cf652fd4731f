#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/fs/fs.h"
#include "engine/roots/root_folders.h"
#include "engine/roots/target_root.h"
#include "engine/sync/clock.h"
#include "engine/sync/copy_pool.h"
#include "engine/sync/run_options.h"
#include "engine/sync/stop_flag.h"
#include "engine/sync/sync_ui.h"

namespace tandemark {

// What a run has done so far.
struct RunTally {
  int32_t files_viewed = 0;
  int32_t actions = 0;  // "[New file] ", "[Replaced] " and "[Saved] " lines
  int32_t failed = 0;   // "[Failed] " lines
  bool folder_creation_failed = false;
  bool stopped = false;  // ended early at the user's request
};

// A folder pair whose walk has ended while copies it started are still in
// flight: it tells their outcomes before any later pair tells anything.
class CopiesInFlight {
 public:
  virtual ~CopiesInFlight() = default;
  // Tells every outcome, as the pair would have in its own turn.
  virtual void Finish() = 0;  // throw SyncError
  // The same once the run is ending: a name found taken is left alone.
  virtual void FinishForEnd() = 0;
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
  // Whether to select by time, for each pair of files asked about, by its two
  // paths in sorted order: the backward pass of A <> B meets the pair again,
  // source and target swapped. A dry run asks nothing and records a No.
  std::map<std::pair<std::string, std::string>, bool> select_by_time = {};
  fs::TimeResolutions time_resolutions = {};
  // The saved-files folder, opened when the first copy aside needs it.
  std::optional<fs::Folder> saved_files = {};
  // Set to end the run after the file at hand; none: the run goes to its end.
  const StopFlag* stop = nullptr;
  // Runs new files' copies alongside the run; none: every copy in turn.
  CopyPool* copy_pool = nullptr;
  // The pool's threads once a pair's folders answer by round trip.
  size_t round_trip_copies = 0;
  fs::TemporaryRecord temporaries = fs::TemporaryRecord(options.temporaries_record);
  // Declared after `ui`, which it asks when logging in to a server, and
  // after `stop`, which ends its waits.
  RootFolders roots{ui, stop};
  // Oldest first; declared last, so that their copies end before anything
  // they use goes.
  std::deque<std::unique_ptr<CopiesInFlight>> earlier_pairs = {};

  bool Stopping() const { return stop != nullptr && stop->load(std::memory_order_relaxed); }
};

// Brings the files lying directly in `source` over to `target`, one way.
// Adds one outcome line per action through context.ui.
void SyncFolder(const std::string& source, const std::string& target,
                SyncContext& context);  // throw SyncError

// How a pass lists its source folders.
fs::HiddenEntries SourceHiddenEntries(const RunOptions& options);
bool SourceArchiveFlag(const RunOptions& options);

// The same for an open source folder, listed already or not, and the folder
// `relative` below a target root; the paths are those of the lines and
// questions. Copies still in flight when it returns are the context's
// earlier pairs: FinishEarlierPairs() tells them before `target_root` goes.
void SyncFolder(const fs::Folder& source, std::optional<std::vector<fs::ListingEntry>> entries,
                const std::string& source_path, TargetRoot& target_root,
                const std::string& relative, const std::string& target_path,
                SyncContext& context);  // throw SyncError

// Tells the outcomes of every copy still in flight, in order; once the run
// is ending, without deciding names found taken and without throwing.
void FinishEarlierPairs(SyncContext& context);  // throw SyncError
void FinishEarlierPairsForEnd(SyncContext& context);

}  // namespace tandemark
