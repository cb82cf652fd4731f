#pragma once

#include <optional>
#include <string>

#include "engine/sync/sync_ui.h"
#include "engine/sync/written_paths.h"
#include "log/outcome_spool.h"

namespace tandemark {

// The way a run's lines take to `ui`: the files it wrote noted for a watch
// when `record_written`, the lines kept for the log when `log_file` is
// given. Only a watch needs the paths: a plain run of a million files must
// not hold them, nor look at each file it wrote once more.
class RunLines {
 public:
  RunLines(SyncUi& ui, bool record_written, const std::string* log_file) {
    if (record_written) recorder_.emplace(ui);
    SyncUi& lines_ui = recorder_ ? static_cast<SyncUi&>(*recorder_) : ui;
    if (log_file != nullptr) spool_.emplace(*log_file, lines_ui);
    ui_ = spool_ ? static_cast<SyncUi*>(&*spool_) : &lines_ui;
  }
  RunLines(const RunLines&) = delete;
  RunLines& operator=(const RunLines&) = delete;

  // What the run tells its lines and questions to.
  SyncUi& ui() { return *ui_; }
  // The lines kept for the log; only with a log file.
  OutcomeSpool& spool() { return *spool_; }
  // The files written so far; none without `record_written`.
  std::optional<WrittenFiles> TakeWritten() {
    if (!recorder_) return std::nullopt;
    return recorder_->Take();
  }

 private:
  std::optional<WrittenPaths> recorder_;
  std::optional<OutcomeSpool> spool_;
  SyncUi* ui_;
};

}  // namespace tandemark
