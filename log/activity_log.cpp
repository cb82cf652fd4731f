#include "log/activity_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "engine/fs/fs.h"
#include "engine/fs/local/unique_fd.h"
#include "engine/fs/local/write_all.h"
#include "engine/fs/sftp/sftp_address.h"
#include "engine/sync/clock.h"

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
  // A root on a server has no short form but its address, checked by the run.
  if (sftp::IsRemoteRoot(root)) return root;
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

  const fs::UniqueFd log(open(log_file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
  if (log.get() < 0) return;
  // The record goes out in several writes: the lock keeps another run's
  // record from landing in the middle of it.
  flock(log.get(), LOCK_EX);
  if (fs::WriteAll(log.get(), record) && lines.WriteTo(log.get())) {
    fs::WriteAll(log.get(), kLineEnd);
  }
}

void ClearLog(const std::string& log_file) {
  const int fd = open(log_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd >= 0) close(fd);
}

}  // namespace tandemark
