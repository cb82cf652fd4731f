#include "log/activity_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "engine/clock.h"
#include "engine/fs.h"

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
  std::string short_form = fs::ShortPath(root);
  if (short_form.empty()) ui.ShowShortNameError(root);
  return short_form;
}

void WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t count = write(fd, data.data(), data.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;
    data.remove_prefix(static_cast<size_t>(count));
  }
}

}  // namespace

void AppendRunRecord(const std::string& log_file, const RunOptions& options,
                     const RunResult& result, bool timed_operation, SyncUi& ui) {
  constexpr char kLineEnd[] = "\r\n";
  const RunTally& tally = result.tally;
  std::string record = "SYNCHRONISED: " + FormatLocalDateTime(result.finished_at) + " using " +
                       CaptionOf(options.compare) +
                       " - Files viewed/actioned: " + std::to_string(tally.files_viewed) + "/" +
                       std::to_string(tally.actions) + " ";
  if (tally.failed > 0) record += "Failed: " + std::to_string(tally.failed) + " ";
  if (tally.stopped) record += "Stopped ";
  record += kLineEnd;
  const std::string short_a = ShortFormOf(options.root_a, ui);
  const std::string short_b = ShortFormOf(options.root_b, ui);
  record += short_a + " [" + CaptionOf(options.direction) + "] " + short_b + kLineEnd;
  record += "File mask:" + options.mask + " Excl Hidden=" + TrueFalse(options.exclude_hidden) +
            " Archive only=" + TrueFalse(options.archive_only) +
            " Reset flag=" + TrueFalse(options.reset_archive) +
            " Timed operation=" + TrueFalse(timed_operation) + kLineEnd;
  for (const std::string& line : result.lines) record += line + kLineEnd;
  record += kLineEnd;

  const int fd = open(log_file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  WriteAll(fd, record);
  close(fd);
}

void ClearLog(const std::string& log_file) {
  const int fd = open(log_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd >= 0) close(fd);
}

}  // namespace tandemark
