#include "engine/sync/sync_folder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <vector>

#include "engine/fs/attributes.h"
#include "engine/fs/join_path.h"
#include "engine/sync/compare.h"
#include "engine/sync/copy_aside.h"
#include "engine/sync/file_selection.h"
#include "engine/sync/messages.h"
#include "engine/sync/outcome_line.h"
#include "engine/sync/pending_copies.h"
#include "engine/sync/sync_error.h"

namespace tandemark {
namespace {

bool HasAttribute(const fs::ListingEntry& entry, uint32_t attribute) {
  return (entry.attributes & attribute) != 0;
}

// Whether a file is in step after its turn: only then may its archive flag go.
enum class FileOutcome { kInStep, kOutOfStep, kPairEnded };

// How many pairs may have copies in flight besides the one at hand: enough
// that the copies stream on past the end of a folder of few files.
constexpr size_t kEarlierPairsInFlight = 8;

class FolderPair final : public CopiesInFlight {
 public:
  FolderPair(fs::Folder source, std::optional<std::vector<fs::ListingEntry>> entries,
             std::string source_path, TargetRoot& target_root, std::string relative,
             std::string target_path, SyncContext& context)
      : source_(std::move(source)),
        source_entries_(std::move(entries)),
        source_path_(std::move(source_path)),
        target_root_(target_root),
        relative_(std::move(relative)),
        target_path_(std::move(target_path)),
        context_(context),
        options_(context.options),
        selection_(context.options),
        copies_(context.copy_pool) {}

  // An error ends the run: the copies already in flight end all the same,
  // so each that was made, or failed, gets its line before the error shows.
  void Run() {  // throw SyncError
    try {
      RunFiles();
    } catch (...) {
      FinishEarlierPairsForEnd(context_);
      copies_.FinishAllForEnd();
      throw;
    }
  }

  bool HasCopiesInFlight() const { return !copies_.empty(); }

  void Finish() override {  // throw SyncError
    try {
      copies_.FinishAll();
    } catch (...) {
      copies_.FinishAllForEnd();
      throw;
    }
  }

  void FinishForEnd() override { copies_.FinishAllForEnd(); }

 private:
  void RunFiles() {  // throw SyncError
    listing_ = source_entries_ ? std::move(*source_entries_)
                               : fs::ListFolder(source_, SourceHiddenEntries(options_),
                                                SourceArchiveFlag(options_));
    EndIfLost();
    for (const fs::ListingEntry& entry : listing_) {
      if (context_.Stopping()) break;
      if (!fs::IsFileName(entry.name)) {
        FinishCopies();
        AddFailed(JoinPath(source_path_, entry.name), entry.refusal);
        continue;
      }
      if (!selection_.Selected(entry)) continue;
      File file{entry, JoinPath(source_path_, entry.name), JoinPath(target_path_, entry.name)};
      ++context_.tally.files_viewed;
      context_.ui.FileAtHand(file.source_path, context_.tally.files_viewed, context_.tally.actions);
      if (!entry.refusal.empty()) {
        FinishCopies();
        AddFailed(file.target_path, entry.refusal);
        continue;
      }
      if (CopiesAlongside(file)) {
        StartCopy(std::move(file));
        continue;
      }
      // Whatever this file brings (a line, a question, an error) comes after
      // the outcomes of the files before it.
      FinishCopies();
      decided_state_ = fs::FileState{entry.modified_ns, entry.size};
      const FileOutcome outcome = SyncFile(file);
      EndIfLost();
      if (outcome == FileOutcome::kPairEnded) return;
      ClearArchiveFlagIfInStep(entry, outcome);
    }
  }

  // One selected file: its name in both folders, and its paths for lines and
  // questions.
  struct File {
    const fs::ListingEntry& entry;
    std::string source_path;
    std::string target_path;
    const std::string& name() const { return entry.name; }
  };

  void ClearArchiveFlagIfInStep(const fs::ListingEntry& entry, FileOutcome outcome) {
    if (outcome == FileOutcome::kInStep && options_.reset_archive && !options_.dry_run &&
        HasAttribute(entry, kArchiveAttribute)) {
      fs::ClearArchiveFlag(source_, entry.name, decided_state_);
    }
  }

  // A new file's copy may run alongside others when nothing about it needs
  // the user or another file: its target folder exists, the listing shows its
  // name free, and the copies in flight leave its name to it. Large files go
  // in turn: their copies gain nothing from company.
  bool CopiesAlongside(const File& file) {        // throw SyncError
    constexpr uint64_t kLargeFile = 1024 * 1024;  // [bytes]
    if (context_.copy_pool == nullptr || options_.dry_run) return false;
    if (file.entry.size > kLargeFile) return false;
    if (TargetEntry(file.name()) != nullptr || !TargetFolderMade()) return false;
    return copies_.MayStart(file.name());
  }

  void StartCopy(File file) {  // throw SyncError
    if (!answers_by_round_trip_) {
      answers_by_round_trip_ = fs::AnswersByRoundTrip(target_) || fs::AnswersByRoundTrip(source_);
      // Round trips in flight gain from more copies than cores.
      if (*answers_by_round_trip_) context_.copy_pool->Grow(context_.round_trip_copies);
    }
    if (copies_.Full()) {
      FinishEarlierPairs(context_);
      copies_.FinishOldest();
    }
    WritingTarget();
    const std::string name = file.name();
    copies_.Start(
        name,
        [this, name] {
          return fs::CopyNewFile(source_, name, target_, name, context_.transfer,
                                 &context_.temporaries);
        },
        [this, file = std::move(file)](const fs::CopyResult& result, bool run_ending) {
          CopyFinished(file, result, run_ending);
        });
  }

  // The outcome of a copy that ran alongside, as if it had been made in turn.
  // Once the run is ending (an error, a stop) a taken name is left as a file
  // not reached: deciding it could ask the user, and nothing was written.
  void CopyFinished(const File& file, const fs::CopyResult& result,
                    bool run_ending) {  // throw SyncError
    if (result.target_taken && (run_ending || context_.Stopping())) return;
    decided_state_ = fs::FileState{file.entry.modified_ns, file.entry.size};
    const FileOutcome outcome = result.target_taken
                                    ? DecideTaken(file)
                                    : SourceReported(result, file.target_path, kNewFileTag);
    ClearArchiveFlagIfInStep(file.entry, outcome);
    if (!run_ending) EndIfLost();
  }

  void FinishCopies() {  // throw SyncError
    FinishEarlierPairs(context_);
    copies_.FinishAll();
  }

  // A server that went away ends the run once the file at hand has its line:
  // every later request would fail the same way.
  void EndIfLost() const {  // throw SyncError
    for (const fs::Folder* folder : {&source_, &target_}) {
      if (std::optional<std::string> lost = folder->access().Lost()) throw SyncError(*lost);
    }
  }

  FileOutcome SyncFile(const File& file) {  // throw SyncError
    const fs::ListingEntry* target_entry = TargetEntry(file.name());
    if (target_entry != nullptr && !target_entry->refusal.empty()) {
      AddFailed(file.target_path, target_entry->refusal);
      return FileOutcome::kOutOfStep;
    }
    if (target_entry != nullptr && !HasAttribute(*target_entry, kFolderAttribute)) {
      return Decide(file, *target_entry);
    }
    switch (MakeTargetFolder()) {
      case FolderState::kReady:
        break;
      case FolderState::kPairEnded:
        return FileOutcome::kPairEnded;
      case FolderState::kUnreachable:
        AddFailed(file.target_path, fs::FolderFailure(target_));
        return FileOutcome::kOutOfStep;
    }
    if (options_.dry_run) {
      // Copying onto a folder fails in a real run with this reason; a link to
      // a folder is replaced.
      if (target_entry != nullptr && !target_entry->is_link) {
        AddFailed(file.target_path, std::strerror(EISDIR));
        return FileOutcome::kOutOfStep;
      }
      if (target_entry == nullptr && target_.valid() && fs::PathTaken(target_, file.name())) {
        return DecideTaken(file);
      }
      AddAction(kNewFileTag, file.target_path);
      return FileOutcome::kInStep;
    }
    // A link to a folder is in the listing and is replaced; a name that is
    // not may still be taken.
    if (target_entry != nullptr) return CopySource(file, kNewFileTag);
    WritingTarget();
    const fs::CopyResult result = fs::CopyNewFile(source_, file.name(), target_, file.name(),
                                                  context_.transfer, &context_.temporaries);
    if (result.target_taken) return DecideTaken(file);
    return SourceReported(result, file.target_path, kNewFileTag);
  }

  // A target name that the listing did not show but that is taken (a folder
  // that cannot be listed, a race, another letter case on a case-insensitive
  // file system) is decided as any existing target: never replaced blindly.
  FileOutcome DecideTaken(const File& file) {  // throw SyncError
    const fs::TakenTarget taken = fs::LookUpTaken(target_, file.name());
    if (!taken.refusal.empty()) {
      AddFailed(file.target_path, taken.refusal);
      return FileOutcome::kOutOfStep;
    }
    if (taken.file) return Decide(file, *taken.file);
    // A link that leads to no file: the copy replaces the link.
    if (options_.dry_run) {
      AddAction(kNewFileTag, file.target_path);
      return FileOutcome::kInStep;
    }
    return CopySource(file, kNewFileTag);
  }

  // The target folder is listed once, when the first selected file needs it,
  // instead of looking up every target file on its own.
  const fs::ListingEntry* TargetEntry(const std::string& name) {  // throw SyncError
    if (!target_entries_) {
      target_entries_.emplace();
      fs::ListedFolder listed = target_root_.List(relative_);
      target_ = std::move(listed.folder);
      for (fs::ListingEntry& entry : listed.entries) {
        if (entry.refusal.empty() && fs::IsTemporaryName(entry.name)) {
          temporaries_.push_back(entry.name);
        }
        std::string key = entry.name;
        target_entries_->emplace(std::move(key), std::move(entry));
      }
    }
    const auto found = target_entries_->find(name);
    return found == target_entries_->end() ? nullptr : &found->second;
  }

  enum class FolderState { kReady, kPairEnded, kUnreachable };

  // Makes the target folder where it is missing, once, telling nothing: a
  // link where a folder should be is never entered, and a file there is a
  // folder that could not be made. True when it can be written into.
  bool TargetFolderMade() {  // throw SyncError
    if (!target_.valid() && !target_made_once_ && !IsLink(target_)) {
      target_made_once_ = true;
      target_ = target_root_.Reach(relative_, true);
      if (target_.valid()) fs::GiveFolderModeOf(source_, target_);
    }
    return target_.valid();
  }

  FolderState MakeTargetFolder() {  // throw SyncError
    if (options_.dry_run || TargetFolderMade()) return FolderState::kReady;
    if (IsLink(target_)) return FolderState::kUnreachable;
    context_.ui.ShowFolderCreationFailed(target_path_);
    context_.tally.folder_creation_failed = true;
    return FolderState::kPairEnded;
  }

  static bool IsLink(const fs::Folder& folder) { return folder.error() == ELOOP; }

  // Asks about a pair of files once a run, whichever way the pass goes; a
  // dry run lists the file instead and selects nothing.
  bool SelectByTime(const File& file, const fs::ListingEntry& target_entry) {
    const auto [low, high] = std::minmax(file.source_path, file.target_path);
    const auto [answer, first_time] =
        context_.select_by_time.try_emplace(std::pair<std::string, std::string>(low, high), false);
    if (!first_time) return answer->second;
    if (options_.dry_run) {
      context_.ui.AddOutcomeLine(kWouldAskTag + VisiblePath(file.target_path));
      return false;
    }
    const auto time = [](int64_t ns) {
      return TimePoint(
          std::chrono::duration_cast<TimePoint::duration>(std::chrono::nanoseconds(ns)));
    };
    answer->second = context_.ui.ConfirmSelectByModifiedTime(
        {file.source_path, file.target_path, file.entry.size, target_entry.size,
         options_.compare == CompareMethod::kContent, time(file.entry.modified_ns),
         time(target_entry.modified_ns)});
    if (!answer->second) context_.ui.ShowSkippingFile(file.source_path);
    return answer->second;
  }

  FileOutcome Decide(const File& file, const fs::ListingEntry& target_entry) {  // throw SyncError
    const fs::ListingEntry& source_entry = file.entry;
    switch (options_.compare) {
      case CompareMethod::kNone:
        return FileOutcome::kInStep;
      case CompareMethod::kSize:
        if (source_entry.size == target_entry.size) return FileOutcome::kInStep;
        break;
      case CompareMethod::kContent:
        if (SameContent(source_, file.name(), target_, file.name())) return FileOutcome::kInStep;
        break;
      case CompareMethod::kLastModified:
        return ReplaceIfLater(file, source_entry.modified_ns, target_entry.modified_ns);
    }
    if (options_.use_time) {
      return ReplaceIfLater(file, source_entry.modified_ns, target_entry.modified_ns);
    }
    if (!SelectByTime(file, target_entry)) return FileOutcome::kOutOfStep;
    // The listing's times may be stale after waiting for the user.
    return ReplaceIfLater(file, fs::LookUp(source_, file.name()).modified_ns,
                          fs::LookUp(target_, file.name()).modified_ns);
  }

  FileOutcome ReplaceIfLater(const File& file, int64_t source_ns, int64_t target_ns) {
    if (CompareModified(source_ns, target_ns, TimeResolution()) != 1) return FileOutcome::kInStep;
    if (fs::IsReadOnly(target_, file.name())) {
      AddFailed(file.target_path, "read-only");
      return FileOutcome::kOutOfStep;
    }
    if (options_.save_replaced) {
      const CopyAside aside = ChooseCopyAside(file.name(), context_);
      if (options_.dry_run) {
        AddAction(kSavedTag, aside.path);
      } else if (!Reported(fs::CopyFile(target_, file.name(), aside.folder, aside.name,
                                        context_.transfer, &context_.temporaries),
                           aside.path, kSavedTag)) {
        return FileOutcome::kOutOfStep;
      }
    }
    if (options_.dry_run) {
      AddAction(kReplacedTag, file.target_path);
      return FileOutcome::kInStep;
    }
    return CopySource(file, kReplacedTag);
  }

  // Times closer than the coarser step of the two file systems are the same
  // time: a copy on FAT or over SFTP is otherwise "older" than its source by
  // a fraction of a second on every run.
  int64_t TimeResolution() {
    if (!time_resolution_) {
      time_resolution_ =
          std::max(context_.time_resolutions.Of(source_), context_.time_resolutions.Of(target_));
    }
    return *time_resolution_;
  }

  FileOutcome CopySource(const File& file, const char* tag) {
    WritingTarget();
    return SourceReported(fs::CopyFile(source_, file.name(), target_, file.name(),
                                       context_.transfer, &context_.temporaries),
                          file.target_path, tag);
  }

  // What a copy of the source file copied is what its archive stamp records.
  // A copy whose time was not kept is out of step: later runs look again.
  FileOutcome SourceReported(const fs::CopyResult& result, const std::string& target_path,
                             const char* tag) {
    if (result.ok) decided_state_ = result.copied;
    return Reported(result, target_path, tag) && result.time_not_kept.empty()
               ? FileOutcome::kInStep
               : FileOutcome::kOutOfStep;
  }

  bool Reported(const fs::CopyResult& result, const std::string& to, const char* tag) {
    if (!result.ok) {
      // A copy abandoned for a stop is no failure: the run ends here, and the
      // user learns which file stayed as it was. One that failed on its own
      // is a failure, stop or not.
      if (result.abandoned) {
        context_.ui.AddOutcomeLine(kStoppedTag + VisiblePath(to));
        return false;
      }
      AddFailed(to, result.reason);
      return false;
    }
    AddAction(tag, to);
    // Made, and failed in part: both are told.
    if (!result.time_not_kept.empty()) {
      AddFailed(to, "modification time not kept: " + result.time_not_kept);
    }
    return true;
  }

  // A killed copy's temporary in the target folder goes once this pair
  // writes there again.
  void WritingTarget() {
    if (temporaries_.empty()) return;
    fs::RemoveStaleTemporaries(target_, temporaries_, context_.temporaries);
    temporaries_.clear();
  }

  void AddAction(const char* tag, const std::string& path) {
    ++context_.tally.actions;
    context_.ui.AddOutcomeLine(tag + VisiblePath(path));
  }

  void AddFailed(const std::string& path, const std::string& reason) {
    ++context_.tally.failed;
    context_.ui.AddOutcomeLine(kFailedTag + VisiblePath(path) + " (" + reason + ")");
  }

  const fs::Folder source_;
  std::optional<std::vector<fs::ListingEntry>> source_entries_;  // listed ahead
  const std::string source_path_;
  TargetRoot& target_root_;
  const std::string relative_;
  const std::string target_path_;
  SyncContext& context_;
  const RunOptions& options_;
  const FileSelection selection_;
  std::vector<fs::ListingEntry> listing_;  // of the source folder
  fs::Folder target_;                      // valid once the target folder exists and was reached
  bool target_made_once_ = false;
  std::optional<std::unordered_map<std::string, fs::ListingEntry>> target_entries_;
  std::vector<std::string> temporaries_;  // in the target folder's listing
  std::optional<int64_t> time_resolution_;
  fs::FileState decided_state_;                // of the file at hand, for its archive stamp
  std::optional<bool> answers_by_round_trip_;  // either folder's file system
  // Last, so that its copies end before the folders they use go.
  PendingCopies copies_;
};

}  // namespace

// Nothing reads the hidden bit: only leaving hidden files out needs the
// ".hidden" file.
fs::HiddenEntries SourceHiddenEntries(const RunOptions& options) {
  return options.exclude_hidden ? fs::HiddenEntries::kLeftOut : fs::HiddenEntries::kUnmarked;
}

bool SourceArchiveFlag(const RunOptions& options) {
  return options.archive_only || options.reset_archive;
}

void SyncFolder(const fs::Folder& source, std::optional<std::vector<fs::ListingEntry>> entries,
                const std::string& source_path, TargetRoot& target_root,
                const std::string& relative, const std::string& target_path, SyncContext& context) {
  auto pair = std::make_unique<FolderPair>(source, std::move(entries), source_path, target_root,
                                           relative, target_path, context);
  pair->Run();
  if (!pair->HasCopiesInFlight()) return;
  context.earlier_pairs.push_back(std::move(pair));
  while (context.earlier_pairs.size() > kEarlierPairsInFlight) {
    context.earlier_pairs.front()->Finish();
    context.earlier_pairs.pop_front();
  }
}

void FinishEarlierPairs(SyncContext& context) {
  while (!context.earlier_pairs.empty()) {
    context.earlier_pairs.front()->Finish();
    context.earlier_pairs.pop_front();
  }
}

void FinishEarlierPairsForEnd(SyncContext& context) {
  while (!context.earlier_pairs.empty()) {
    context.earlier_pairs.front()->FinishForEnd();
    context.earlier_pairs.pop_front();
  }
}

void SyncFolder(const std::string& source, const std::string& target, SyncContext& context) {
  TargetRoot target_root(target, context.roots);
  try {
    SyncFolder(context.roots.Open(source, false), std::nullopt, source, target_root, "", target,
               context);
    FinishEarlierPairs(context);
  } catch (...) {
    FinishEarlierPairsForEnd(context);
    throw;
  }
}

}  // namespace tandemark
