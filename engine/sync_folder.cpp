#include "engine/sync_folder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>
#include <unordered_map>
#include <vector>

#include "engine/attributes.h"
#include "engine/compare.h"
#include "engine/mask.h"
#include "engine/messages.h"

namespace tandemark {
namespace {

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// An outcome line must stay one line in the list and in the log, so every
// control byte of its path shows as "?" there; the questions and boxes get
// the path unchanged.
std::string VisiblePath(std::string path) {
  for (char& c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = '?';
  }
  return path;
}

// Local time as YYMMDDhhmm.
std::string MinuteStamp(TimePoint time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  const size_t length = std::strftime(text, sizeof text, "%y%m%d%H%M", &local);
  return std::string(text, length);
}

bool HasAttribute(const fs::ListingEntry& entry, uint32_t attribute) {
  return (entry.attributes & attribute) != 0;
}

// Whether a file is in step after its turn: only then may its archive flag go.
enum class FileOutcome { kInStep, kOutOfStep, kPairEnded };

class FolderPair {
 public:
  FolderPair(const std::string& source, const std::string& target, SyncContext& context)
      : source_(source), target_(target), context_(context), options_(context.options) {}

  void Run() {  // throw SyncError
    if (options_.mask_mode != MaskMode::kNeither) {
      for (const std::string& text : SplitText(options_.mask, ';')) masks_.emplace_back(text);
    }
    const bool with_archive_flag = options_.archive_only || options_.reset_archive;
    // Nothing here reads the hidden bit: only leaving hidden files out needs
    // the ".hidden" file.
    const fs::HiddenEntries hidden =
        options_.exclude_hidden ? fs::HiddenEntries::kLeftOut : fs::HiddenEntries::kUnmarked;
    for (const fs::ListingEntry& entry : fs::ListFolder(source_, hidden, with_archive_flag)) {
      if (!Selected(entry)) continue;
      const std::string source_file = JoinPath(source_, entry.name);
      const std::string target_file = JoinPath(target_, entry.name);
      ++context_.tally.files_viewed;
      decided_state_ = fs::FileState{entry.modified_ns, entry.size};
      const FileOutcome outcome = SyncFile(entry, source_file, target_file);
      if (outcome == FileOutcome::kPairEnded) return;
      if (outcome == FileOutcome::kInStep && options_.reset_archive && !options_.dry_run &&
          HasAttribute(entry, kArchiveAttribute)) {
        fs::ClearArchiveFlag(source_file, decided_state_);
      }
    }
  }

 private:
  bool Selected(const fs::ListingEntry& entry) const {  // throw SyncError
    if (HasAttribute(entry, kFolderAttribute) || entry.name.starts_with('.')) return false;
    if (options_.archive_only && !HasAttribute(entry, kArchiveAttribute)) return false;
    if (options_.mask_mode == MaskMode::kNeither) return true;
    bool matched = false;
    for (const Mask& mask : masks_) {
      if (mask.Matches(entry.name)) {
        matched = true;
        break;
      }
    }
    return options_.mask_mode == MaskMode::kInclude ? matched : !matched;
  }

  FileOutcome SyncFile(const fs::ListingEntry& source_entry, const std::string& source_file,
                       const std::string& target_file) {  // throw SyncError
    const fs::ListingEntry* target_entry = TargetEntry(source_entry.name);
    if (target_entry != nullptr && !HasAttribute(*target_entry, kFolderAttribute)) {
      return Decide(source_entry, *target_entry, source_file, target_file);
    }
    if (!target_folder_ready_ && !MakeTargetFolder()) return FileOutcome::kPairEnded;
    if (options_.dry_run) {
      // Copying onto a folder fails in a real run with this reason; a link to
      // a folder is replaced.
      if (target_entry != nullptr && !target_entry->is_link) {
        AddFailed(target_file, std::strerror(EISDIR));
        return FileOutcome::kOutOfStep;
      }
      if (target_entry == nullptr && fs::PathTaken(target_file)) {
        return DecideTaken(source_entry, source_file, target_file);
      }
      AddAction(kNewFileTag, target_file);
      return FileOutcome::kInStep;
    }
    // A link to a folder is in the listing and is replaced; a name that is
    // not may still be taken.
    if (target_entry != nullptr) {
      return CopySource(source_file, target_file, kNewFileTag) ? FileOutcome::kInStep
                                                               : FileOutcome::kOutOfStep;
    }
    WritingTarget();
    const fs::CopyResult result = fs::CopyNewFile(source_file, target_file, context_.transfer);
    if (result.target_taken) return DecideTaken(source_entry, source_file, target_file);
    return SourceReported(result, target_file, kNewFileTag) ? FileOutcome::kInStep
                                                            : FileOutcome::kOutOfStep;
  }

  // A target name that the listing did not show but that is taken (a folder
  // that cannot be listed, a race, another letter case on a case-insensitive
  // file system) is decided as any existing target: never replaced blindly.
  FileOutcome DecideTaken(const fs::ListingEntry& source_entry, const std::string& source_file,
                          const std::string& target_file) {  // throw SyncError
    const fs::TakenTarget taken = fs::LookUpTaken(target_file);
    if (!taken.refusal.empty()) {
      AddFailed(target_file, taken.refusal);
      return FileOutcome::kOutOfStep;
    }
    if (taken.file) return Decide(source_entry, *taken.file, source_file, target_file);
    // A link that leads to no file: the copy replaces the link.
    if (options_.dry_run) {
      AddAction(kNewFileTag, target_file);
      return FileOutcome::kInStep;
    }
    return CopySource(source_file, target_file, kNewFileTag) ? FileOutcome::kInStep
                                                             : FileOutcome::kOutOfStep;
  }

  // The target folder is listed once, when the first selected file needs it,
  // instead of looking up every target file on its own.
  const fs::ListingEntry* TargetEntry(const std::string& name) {
    if (!target_entries_) {
      target_entries_.emplace();
      for (fs::ListingEntry& entry : fs::ListFolder(target_, fs::HiddenEntries::kUnmarked, false)) {
        if (fs::IsTemporaryName(entry.name)) temporaries_.push_back(entry.name);
        std::string key = entry.name;
        target_entries_->emplace(std::move(key), std::move(entry));
      }
      target_folder_ready_ = !target_entries_->empty();
    }
    const auto found = target_entries_->find(name);
    return found == target_entries_->end() ? nullptr : &found->second;
  }

  bool MakeTargetFolder() {  // throw SyncError
    if (fs::FolderExists(target_) || options_.dry_run) {
      target_folder_ready_ = true;
      return true;
    }
    if (!fs::CreateFolderPath(target_)) {
      context_.ui.ShowFolderCreationFailed(target_);
      context_.tally.folder_creation_failed = true;
      return false;
    }
    fs::GiveFolderModeOf(source_, target_);
    target_folder_ready_ = true;
    return true;
  }

  FileOutcome Decide(const fs::ListingEntry& source_entry, const fs::ListingEntry& target_entry,
                     const std::string& source_file,
                     const std::string& target_file) {  // throw SyncError
    switch (options_.compare) {
      case CompareMethod::kNone:
        return FileOutcome::kInStep;
      case CompareMethod::kSize:
        if (source_entry.size == target_entry.size) return FileOutcome::kInStep;
        break;
      case CompareMethod::kContent:
        if (SameContent(source_file, target_file)) return FileOutcome::kInStep;
        break;
      case CompareMethod::kLastModified:
        return ReplaceIfLater(source_entry.modified_ns, target_entry.modified_ns, source_file,
                              target_file, source_entry.name);
    }
    if (options_.use_time) {
      return ReplaceIfLater(source_entry.modified_ns, target_entry.modified_ns, source_file,
                            target_file, source_entry.name);
    }
    if (!context_.ui.ConfirmSelectByModifiedTime(source_file)) {
      context_.ui.ShowSkippingFile(source_file);
      return FileOutcome::kOutOfStep;
    }
    // The listing's times may be stale after waiting for the user.
    return ReplaceIfLater(ModifiedTimeOf(source_file), ModifiedTimeOf(target_file), source_file,
                          target_file, source_entry.name);
  }

  FileOutcome ReplaceIfLater(int64_t source_ns, int64_t target_ns, const std::string& source_file,
                             const std::string& target_file, const std::string& name) {
    if (CompareModified(source_ns, target_ns, TimeResolution()) != 1) return FileOutcome::kInStep;
    if (fs::IsReadOnly(target_file)) {
      AddFailed(target_file, "read-only");
      return FileOutcome::kOutOfStep;
    }
    if (options_.save_replaced) {
      const std::string aside = CopyAsidePath(name);
      if (options_.dry_run) {
        AddAction(kSavedTag, aside);
      } else if (!Copy(target_file, aside, kSavedTag)) {
        return FileOutcome::kOutOfStep;
      }
    }
    if (options_.dry_run) {
      AddAction(kReplacedTag, target_file);
      return FileOutcome::kInStep;
    }
    return CopySource(source_file, target_file, kReplacedTag) ? FileOutcome::kInStep
                                                              : FileOutcome::kOutOfStep;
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

  // "[YYMMDDhhmm]name", or "[YYMMDDhhmm-2]name" and onwards when that is
  // taken: an earlier copy aside is never overwritten.
  std::string CopyAsidePath(const std::string& name) {
    const std::string stem = options_.saved_files_folder + "[" + MinuteStamp(context_.now());
    std::string path = stem + "]" + name;
    for (int number = 2; fs::PathTaken(path) || context_.dry_run_copies_aside.contains(path);
         ++number) {
      path = stem + "-" + std::to_string(number) + "]" + name;
    }
    if (options_.dry_run) context_.dry_run_copies_aside.insert(path);
    return path;
  }

  bool Copy(const std::string& from, const std::string& to, const char* tag) {
    return Reported(fs::CopyFile(from, to, context_.transfer), to, tag);
  }

  bool CopySource(const std::string& source_file, const std::string& target_file, const char* tag) {
    WritingTarget();
    return SourceReported(fs::CopyFile(source_file, target_file, context_.transfer), target_file,
                          tag);
  }

  // What a copy of the source file copied is what its archive stamp records.
  bool SourceReported(const fs::CopyResult& result, const std::string& target_file,
                      const char* tag) {
    if (result.ok) decided_state_ = result.copied;
    return Reported(result, target_file, tag);
  }

  bool Reported(const fs::CopyResult& result, const std::string& to, const char* tag) {
    if (!result.ok) {
      AddFailed(to, result.reason);
      return false;
    }
    AddAction(tag, to);
    return true;
  }

  // A killed copy's temporary in the target folder goes once this pair
  // writes there again.
  void WritingTarget() {
    if (temporaries_.empty()) return;
    fs::RemoveStaleTemporaries(target_, temporaries_);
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

  const std::string& source_;
  const std::string& target_;
  SyncContext& context_;
  const RunOptions& options_;
  std::vector<Mask> masks_;
  std::optional<std::unordered_map<std::string, fs::ListingEntry>> target_entries_;
  bool target_folder_ready_ = false;
  std::vector<std::string> temporaries_;  // in the target folder's listing
  std::optional<int64_t> time_resolution_;
  fs::FileState decided_state_;  // of the file at hand, for its archive stamp
};

}  // namespace

void SyncFolder(const std::string& source, const std::string& target, SyncContext& context) {
  FolderPair(source, target, context).Run();
}

}  // namespace tandemark
