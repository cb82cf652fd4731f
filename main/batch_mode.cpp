#include "main/batch_mode.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "engine/fs/fs.h"
#include "engine/roots/root_checks.h"
#include "engine/roots/unlisted_folders.h"
#include "engine/sync/clock.h"
#include "engine/sync/messages.h"
#include "engine/sync/sync_error.h"
#include "engine/sync/sync_run.h"
#include "engine/sync/written_paths.h"
#include "log/activity_log.h"
#include "log/run_lines.h"
#include "settings/app_state.h"
#include "settings/ini_file.h"
#include "settings/profile.h"
#include "settings/profile_lock.h"

namespace tandemark {

namespace {

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  if (a.size() != b.size()) return false;
  for (size_t index = 0; index < a.size(); ++index) {
    if (fold(a[index]) != fold(b[index])) return false;
  }
  return true;
}

void ReportUnlistedProfile(const std::string& profile_name, const std::string& settings_file,
                           const std::vector<std::string>& listed, std::ostream& err) {
  err << "tandemark: no profile \"" << profile_name << "\" is listed in " << settings_file << "\n";
  if (listed.empty()) {
    err << "It lists no profiles; profiles are saved in the window.\n";
    return;
  }
  err << "Listed profiles:";
  for (const std::string& name : listed) err << " \"" << name << "\"";
  err << "\n";
}

// As the window tells it after a run the user started; a watch's runs would
// walk the tree below root A again each time.
void ReportUnlistedFolders(const RunOptions& options, std::ostream& out, std::ostream& err,
                           const StopFlag* stop) {
  const std::optional<size_t> count = CountUnlistedFolders(options.root_a, options.exclude_hidden,
                                                           options.folders, kUnlistedCap, stop);
  if (!count || *count == 0) return;
  out.flush();
  err << UnlistedFoldersNote(*count) << std::endl;
}

}  // namespace

bool BatchUi::ConfirmSelectByModifiedTime(const DifferingFiles&) { return false; }

// Outcome lines are not flushed one by one: on a terminal standard output is
// line-buffered anyway, and into a file or pipe a flush per line made a
// 20,000-file run issue 20,000 writes. Whatever goes to `err_` flushes them
// first, so the two streams keep their order where they meet.
void BatchUi::ShowSkippingFile(const std::string& source_file) {
  out_.flush();
  err_ << kSkippingFile << " " << source_file << std::endl;
}

void BatchUi::ShowFolderCreationFailed(const std::string& folder) {
  // The message ends in a space of its own.
  out_.flush();
  err_ << kFolderCreationFailed << folder << std::endl;
}

void BatchUi::ShowShortNameError(const std::string& path) {
  out_.flush();
  err_ << kShortNameError << " " << path << std::endl;
}

void BatchUi::AddOutcomeLine(const std::string& line) { out_ << line << '\n'; }

// Beside the run's own thread only unformatted calls, which leave the
// streams' formatting state alone, and the line in one write: the standard
// streams may be written from several threads that way.
void BatchUi::Remark(const std::string& text) {
  out_.flush();
  const std::string line = text + "\n";
  err_.write(line.data(), static_cast<std::streamsize>(line.size()));
  err_.flush();
}

std::variant<BatchProfile, int> PrepareBatch(const std::string& profile_name, bool dry_run,
                                             const AppFiles& files, std::ostream& err) {
  // Only read: Close() is never called, so nothing is written back.
  IniFile settings(files.settings_file);
  const AppState state = ReadAppState(settings, false);
  const auto listed =
      std::find_if(state.profile_names.begin(), state.profile_names.end(),
                   [&](const std::string& name) { return SameIgnoringCase(name, profile_name); });
  if (listed == state.profile_names.end()) {
    ReportUnlistedProfile(profile_name, files.settings_file, state.profile_names, err);
    return kExitUsage;
  }
  const Profile profile = LoadProfile(settings, *listed);
  if (!RootsAllowRun(profile.source, profile.destination)) {
    err << kNothingToSynchronise << std::endl;
    return kExitRunError;
  }

  const std::string saved_files = SavedFilesFolderOf(state.saved_files_folder, files);
  if (!dry_run && !fs::FolderExists(saved_files)) fs::CreateFolder(saved_files);

  BatchProfile prepared{*listed, RunOptionsOf(profile, saved_files), state.log && !dry_run};
  prepared.options.dry_run = dry_run;
  prepared.options.copies_at_once = kCopiesAtOnce;
  prepared.options.drives = DriveTableOfEnvironment();
  prepared.options.temporaries_record = files.temporaries_record;
  return prepared;
}

int RunBatchOnce(const BatchProfile& profile, const AppFiles& files, std::ostream& out,
                 std::ostream& err, const StopFlag* stop, WrittenFiles* written) {
  const RunOptions& options = profile.options;
  BatchUi ui(out, err);
  RunLines lines(ui, written != nullptr, profile.log ? &files.log_file : nullptr);
  const auto keep_written = [&] {
    if (std::optional<WrittenFiles> files_written = lines.TakeWritten()) {
      written->merge(*files_written);
    }
  };
  std::optional<RunResult> result;
  try {
    result = RunSync(options, lines.ui(), SystemClock(),
                     stop != nullptr ? StoppableTransfer(*stop, ui) : fs::TransferData, stop);
  } catch (const SyncError& error) {
    out.flush();
    err << error.what() << std::endl;
    keep_written();
    return kExitRunError;
  }
  keep_written();
  // The roots were checked when prepared, so the run took place.
  out << result->status_line << (options.dry_run ? "(dry run)" : "") << std::endl;
  if (profile.log) AppendRunRecord(files.log_file, options, *result, false, lines.spool());
  const RunTally& tally = result->tally;
  return tally.failed > 0 || tally.folder_creation_failed ? kExitFailed : kExitOk;
}

int RunBatch(const std::string& profile_name, bool dry_run, const AppFiles& files,
             std::ostream& out, std::ostream& err, const StopFlag* stop) {
  const std::variant<BatchProfile, int> prepared = PrepareBatch(profile_name, dry_run, files, err);
  if (const int* status = std::get_if<int>(&prepared)) return *status;
  const BatchProfile& profile = std::get<BatchProfile>(prepared);
  // A dry run writes nothing another run could trip over.
  ProfileLock lock;
  if (!dry_run) {
    std::string holder;
    lock = ProfileLock::Take(files.settings_file, profile.name, holder);
    if (!holder.empty()) {
      err << AlreadyRunningMessage(profile.name, holder) << std::endl;
      return kExitRunError;
    }
  }
  const int status = RunBatchOnce(profile, files, out, err, stop);
  if (status != kExitRunError) ReportUnlistedFolders(profile.options, out, err, stop);
  return status;
}

}  // namespace tandemark
