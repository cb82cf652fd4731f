#pragma once

#include <ostream>
#include <string>
#include <variant>

#include "engine/sync/run_options.h"
#include "engine/sync/stop_flag.h"
#include "engine/sync/sync_ui.h"
#include "engine/sync/written_paths.h"
#include "settings/app_files.h"

namespace tandemark {

// Exit statuses of batch mode.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;    // a "[Failed] " line or a folder not created
inline constexpr int kExitRunError = 2;  // no run possible, or an error ended it
inline constexpr int kExitUsage = 64;    // bad arguments or an unlisted profile
// A run stopped by a signal exits with this plus the signal's number.
inline constexpr int kExitSignalBase = 128;

inline constexpr char kNothingToSynchronise[] =
    "Nothing to synchronise: root A and root B must both be given and differ.";

// Answers "Select by modified time?" with No; outcome lines go to `out`,
// everything else to `err`, one line each; `out` is flushed before anything
// goes to `err`, so the two streams keep their order.
class BatchUi : public SyncUi {
 public:
  BatchUi(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}

  bool ConfirmSelectByModifiedTime(const DifferingFiles& files) override;
  void ShowSkippingFile(const std::string& source_file) override;
  void ShowFolderCreationFailed(const std::string& folder) override;
  void ShowShortNameError(const std::string& path) override;
  void AddOutcomeLine(const std::string& line) override;
  // On `err`; may come from any of the run's threads.
  void Remark(const std::string& text) override;

 private:
  std::ostream& out_;
  std::ostream& err_;
};

// A stored profile as batch runs take it.
struct BatchProfile {
  std::string name;  // as the settings file spells it
  RunOptions options;
  bool log = false;  // "Log all actions"
};

// The stored profile `profile_name` with its saved-files folder settled, or
// the exit status when no run can be made of it (the reason on `err`).
std::variant<BatchProfile, int> PrepareBatch(const std::string& profile_name, bool dry_run,
                                             const AppFiles& files, std::ostream& err);

// One run of a prepared profile, its lines and status line on `out`; the
// exit status. The paths it wrote are added to `written`, when given.
int RunBatchOnce(const BatchProfile& profile, const AppFiles& files, std::ostream& out,
                 std::ostream& err, const StopFlag* stop, WrittenFiles* written = nullptr);

// One run of the stored profile `profile_name`, without a window and
// without writing the settings file; the exit status. With `stop`, the run
// ends early once it is set, as a run stopped in the window does.
int RunBatch(const std::string& profile_name, bool dry_run, const AppFiles& files,
             std::ostream& out, std::ostream& err, const StopFlag* stop = nullptr);

}  // namespace tandemark
