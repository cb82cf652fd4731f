#pragma once

#include <optional>
#include <string>

#include "engine/sync/clock.h"
#include "engine/sync/run_options.h"
#include "engine/sync/stop_flag.h"
#include "engine/sync/sync_folder.h"
#include "engine/sync/sync_ui.h"

namespace tandemark {

struct RunResult {
  RunTally tally;
  TimePoint finished_at;
  std::string status_line;
};

// Both roots given and different (letter case significant).
bool RootsAllowRun(const std::string& root_a, const std::string& root_b);

inline constexpr char kLastSync[] = "Last sync";

// "       <label>: <date time> Files: <viewed>/<actions> ", followed by
// "Failed: <n> " when n is above 0 and "Stopped " for a stopped run.
std::string StatusLine(TimePoint time, const RunTally& tally, const std::string& label = kLastSync);

// One sync run over the ticked folders in the chosen direction(s). Nothing
// when the roots do not allow a run; RootUnavailable, before anything is read
// or written, for a root it cannot use. A run-ending error leaves the lines
// already added with the ui. Flashing and logging are the caller's. With
// `stop`, the run checks it before each file and ends early once it is set.
std::optional<RunResult> RunSync(const RunOptions& options, SyncUi& ui, const Clock& now,
                                 const fs::TransferFn& transfer = fs::TransferData,
                                 const StopFlag* stop = nullptr);  // throw SyncError

// The copy seam of a run that can be stopped: the data moves in chunks, each
// reported to `ui`, and a copy is abandoned (ECANCELED) once `stop` is set.
fs::TransferFn StoppableTransfer(const StopFlag& stop, SyncUi& ui);

}  // namespace tandemark
