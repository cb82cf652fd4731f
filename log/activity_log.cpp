#include "log/activity_log.h"

#include "engine/fs/fs.h"
#include "engine/roots/root_traits.h"
#include "engine/sync/clock.h"
#include "platform/append_file.h"

namespace tandemark {

namespace {

// What lines 1 and 2 show when a hand-edited profile selects no method or
// no direction.
constexpr char kNoneSelected[] = "(none)";

const char* CaptionOf(CompareMethod method) {
  switch (method) {
    case CompareMethod::kSize:
      return "File size";
    case CompareMethod::kContent:
      return "File content";
    case CompareMethod::kLastModified:
      return "File last modified";
    case CompareMethod::kNone:
      break;
  }
  return kNoneSelected;
}

const char* CaptionOf(Direction direction) {
  switch (direction) {
    case Direction::kAToB:
      return "A >> B";
    case Direction::kBToA:
      return "A << B";
    case Direction::kBoth:
      return "A <> B";
    case Direction::kNone:
      break;
  }
  return kNoneSelected;
}

const char* TrueFalse(bool value) { return value ? "True" : "False"; }

std::string ShortFormOf(const std::string& root, SyncUi& ui) {
  // A root without a path here has no short form but its text, checked by
  // the run.
  if (!TraitsOf(root).has_local_path) return root;
  std::string short_form = fs::ShortPath(root);
  if (short_form.empty()) ui.ShowShortNameError(root);
  return short_form;
}

}  // namespace

void AppendRunRecord(const std::string& log_file, const RunOptions& options,
                     const RunResult& result, bool timed_operation, OutcomeSpool& lines) {
  constexpr char kLineEnd[] = "\r\n";
  const RunTally& tally = result.tally;
  std::string record = "SYNCHRONISED: " + FormatLocalDateTime(result.finished_at) + " using " +
                       CaptionOf(options.compare) +
                       " - Files viewed/actioned: " + std::to_string(tally.files_viewed) + "/" +
                       std::to_string(tally.actions) + " ";
  if (tally.failed > 0) record += "Failed: " + std::to_string(tally.failed) + " ";
  if (tally.stopped) record += "Stopped ";
  record += kLineEnd;
  const std::string short_a = ShortFormOf(options.root_a, lines);
  const std::string short_b = ShortFormOf(options.root_b, lines);
  record += short_a + " [" + CaptionOf(options.direction) + "] " + short_b + kLineEnd;
  record += "File mask:" + options.mask + " Excl Hidden=" + TrueFalse(options.exclude_hidden) +
            " Archive only=" + TrueFalse(options.archive_only) +
            " Reset flag=" + TrueFalse(options.reset_archive) +
            " Timed operation=" + TrueFalse(timed_operation) + kLineEnd;

  platform::AppendFile log(log_file);
  if (!log.ok()) return;
  // The record goes out in several writes: the lock keeps another run's
  // record from landing in the middle of it.
  log.Lock();
  if (log.Append(record) && lines.WriteTo(log)) log.Append(kLineEnd);
}

void ClearLog(const std::string& log_file) { platform::ClearFile(log_file); }

}  // namespace tandemark
