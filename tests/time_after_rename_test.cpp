// A drive whose driver stamps a renamed file with the time of the rename
// (fusefat) and then refuses to have the copy's time set again: the copy is
// in place by then, and the lines say so along with the failure.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <vector>

#include "engine/sync/sync_folder.h"
#include "support/mounted_fs.h"
#include "support/pinned_time.h"
#include "support/recording_ui.h"
#include "support/temp_tree.h"
#include "support/tree_snapshot.h"

namespace {

// Set while a time set on a file that is no longer a temporary must fail.
std::atomic<bool> refuse_published_times{false};

bool IsTemporary(int fd) {
  char path[4096] = {};
  const std::string handle = "/proc/self/fd/" + std::to_string(fd);
  if (readlink(handle.c_str(), path, sizeof path - 1) <= 0) return false;
  return std::string(path).find("/.tandemark-") != std::string::npos;
}

}  // namespace

// Takes the place of the C library's for this test program alone.
extern "C" int futimens(int fd, const timespec times[2]) {
  if (refuse_published_times && !IsTemporary(fd)) {
    errno = EIO;
    return -1;
  }
  return static_cast<int>(syscall(SYS_utimensat, fd, nullptr, times, 0));
}

namespace tandemark {
namespace {

using testing::FsKind;
using testing::MountedFs;
using testing::RecordingUi;
using testing::Seconds;
using testing::TempTree;
using Lines = std::vector<std::string>;

constexpr int64_t kOld = Seconds(1'700'000'000);

TEST(TimeAfterRenameTest, ACopyInPlaceWhoseTimeIsRefusedIsToldAsMadeAndAsFailed) {
  const MountedFs drive(FsKind::kFat);
  if (!drive.skip_reason().empty()) GTEST_SKIP() << drive.skip_reason();
  const TempTree tree;
  tree.WriteFile("a/kept.txt", "old", kOld);
  RunOptions options;
  options.mask_mode = MaskMode::kNeither;
  RecordingUi ui;
  RunTally tally;
  const Clock clock = [] { return testing::kPinned; };
  const std::string b = drive.root() + "/b";
  {
    SyncContext context{options, ui, clock, tally};
    SyncFolder(tree.Path("a"), b, context);
  }
  ASSERT_EQ(ui.lines, Lines{"[New file] " + b + "/kept.txt"});
  tree.WriteFile("a/kept.txt", "newer", kOld + Seconds(60));
  tree.WriteFile("a/new.txt", "new", kOld);

  ui.lines.clear();
  tally = {};
  refuse_published_times = true;
  {
    SyncContext context{options, ui, clock, tally};
    SyncFolder(tree.Path("a"), b, context);
  }
  refuse_published_times = false;

  EXPECT_EQ(testing::ReadFileAt(b + "/kept.txt"), "newer");
  EXPECT_EQ(testing::ReadFileAt(b + "/new.txt"), "new");
  Lines expected;
  for (const Lines& file :
       {Lines{"[Replaced] ", b + "/kept.txt"}, Lines{"[New file] ", b + "/new.txt"}}) {
    expected.push_back(file[0] + file[1]);
    expected.push_back("[Failed] " + file[1] + " (modification time not kept: Input/output error)");
  }
  Lines lines = ui.lines;
  std::sort(lines.begin(), lines.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(tally.actions, 2);
  EXPECT_EQ(tally.failed, 2);
}

}  // namespace
}  // namespace tandemark
