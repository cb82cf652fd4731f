#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/clock.h"
#include "engine/run_options.h"
#include "engine/sync_folder.h"
#include "engine/sync_ui.h"

namespace tandemark {

struct RunResult {
  RunTally tally;
  std::vector<std::string> lines;  // every outcome line, in order
  TimePoint finished_at;
  std::string status_line;
};

// Both roots given and different (letter case significant).
bool RootsAllowRun(const std::string& root_a, const std::string& root_b);

// "       Last sync: <date time> Files: <viewed>/<actions> ", followed by
// "Failed: <n> " when n is above 0.
std::string StatusLine(TimePoint time, const RunTally& tally);

// One sync run over the ticked folders in the chosen direction(s). Nothing
// when the roots do not allow a run. A run-ending error leaves the lines
// already added with the ui. Flashing and logging are the caller's.
std::optional<RunResult> RunSync(
    const RunOptions& options, SyncUi& ui, const Clock& now,
    const fs::TransferFn& transfer = fs::TransferData);  // throw SyncError

}  // namespace tandemark
