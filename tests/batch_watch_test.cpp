// --watch through the real executable: runs that follow changes in real
// folders, and the watch's end by a signal.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/batch_settings.h"
#include "support/bind_mount.h"
#include "support/mounted_fs.h"
#include "support/process_run.h"
#include "support/temp_tree.h"

namespace tandemark::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr char kStatusStart[] = "       Last sync: ";

// Waits until `done` holds or `limit` has passed; whether it holds.
bool WaitUntil(const std::function<bool()>& done, milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(milliseconds(20));
  }
  return true;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// A watch of the profile "Run" from root A "a" to root B "b" of a fresh tree.
class BatchWatchTest : public ::testing::Test {
 protected:
  BatchWatchTest() {
    tree_.MakeFolder("a");
    tree_.MakeFolder("b");
  }

  // The watch started, with the root ticked and `items` besides; root A is
  // "a" unless given.
  void Start(const std::string& profile_lines = "Mask=*\r\n", const std::string& items = "",
             const std::string& root_a = "", const std::vector<std::string>& environment = {}) {
    tree_.MakeFolder("io");
    tree_.WriteFile("conf/t.dat",
                    BatchSettings(root_a.empty() ? A("") : root_a, B(""), profile_lines) + items);
    child_ =
        std::make_unique<Process>(std::vector<std::string>{TANDEMARK_BINARY, "--watch", "Run",
                                                           "--settings", tree_.Path("conf/t.dat")},
                                  tree_.Path("io"), false, environment);
  }
  void StartAndAwaitTheFirstRun(const std::string& profile_lines = "Mask=*\r\n",
                                const std::string& items = "", const std::string& root_a = "",
                                const std::vector<std::string>& environment = {}) {
    Start(profile_lines, items, root_a, environment);
    ASSERT_TRUE(AwaitRuns(1)) << Err();
  }

  std::string A(const std::string& relative) const { return tree_.Path("a/" + relative); }
  std::string B(const std::string& relative) const { return tree_.Path("b/" + relative); }
  std::string Out() const { return tree_.ReadFile("io/out"); }
  std::string Err() const { return tree_.ReadFile("io/err"); }
  size_t Runs() const { return Count(Out(), kStatusStart); }
  bool AwaitRuns(size_t runs) const {
    return WaitUntil([&] { return Runs() >= runs; }, seconds(60));
  }
  // Within the quiet time and one run, with room for a busy machine.
  static bool AwaitFile(const std::string& path) {
    return WaitUntil([&] { return std::filesystem::exists(path); }, seconds(20));
  }
  // Long enough for a further run to have come, were one due.
  static void Quiet() { std::this_thread::sleep_for(seconds(4)); }
  ProcessOutcome Stop(int signal_number) {
    child_->Signal(signal_number);
    return child_->Wait(seconds(60));
  }

  TempTree tree_;
  std::unique_ptr<Process> child_;
};

struct DirectionRow {
  const char* name;
  const char* profile_lines;
  bool written_in_a;  // else in B, copied into A
};

class WatchDirectionTest : public BatchWatchTest,
                           public ::testing::WithParamInterface<DirectionRow> {};

// The run's own copies, and the archive stamps it sets, start no further run.
TEST_P(WatchDirectionTest, OneSavedFileIsCopiedByExactlyOneFurtherRun) {
  const DirectionRow& row = GetParam();
  StartAndAwaitTheFirstRun(row.profile_lines);
  const std::string from = row.written_in_a ? A("saved.txt") : B("saved.txt");
  const std::string to = row.written_in_a ? B("saved.txt") : A("saved.txt");
  std::ofstream(from) << "content";

  ASSERT_TRUE(AwaitFile(to)) << Out() << Err();
  Quiet();
  EXPECT_EQ(tree_.ReadFile(row.written_in_a ? "b/saved.txt" : "a/saved.txt"), "content");
  EXPECT_EQ(Runs(), 2u) << Out();
  const ProcessOutcome outcome = Stop(SIGTERM);
  EXPECT_EQ(outcome.exit_status, 143) << outcome.err;
  EXPECT_EQ(outcome.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Directions, WatchDirectionTest,
    ::testing::Values(DirectionRow{"AToB", "Mask=*\r\n", true},
                      DirectionRow{"BToA", "Mask=*\r\nType=1\r\n", false},
                      DirectionRow{"BothWaysFromA", "Mask=*\r\nType=2\r\n", true},
                      DirectionRow{"BothWaysFromB", "Mask=*\r\nType=2\r\n", false},
                      DirectionRow{"StampingArchiveFlags", "Mask=*\r\nType=2\r\nReset=1\r\n",
                                   true}),
    [](const auto& info) { return info.param.name; });

TEST_F(BatchWatchTest, ABurstOf200FilesGivesOneOrTwoRuns) {
  StartAndAwaitTheFirstRun();
  for (int index = 0; index < 200; ++index) {
    std::ofstream(A("f" + std::to_string(index) + ".txt")) << index;
    std::this_thread::sleep_for(milliseconds(5));
  }
  ASSERT_TRUE(WaitUntil([&] { return NamesIn(B("")).size() == 200; }, seconds(30))) << Out();
  Quiet();
  EXPECT_GE(Runs(), 2u);
  EXPECT_LE(Runs(), 3u) << Out();
}

TEST_F(BatchWatchTest, ATickedFolderRemovedAndMadeAgainIsWatchedAgain) {
  tree_.MakeFolder("a/docs");
  StartAndAwaitTheFirstRun("Mask=*\r\n", "/docs=1\r\n");
  std::filesystem::remove(A("docs"));
  // Long enough for the watch to have seen it go.
  std::this_thread::sleep_for(milliseconds(200));
  tree_.MakeFolder("a/docs");
  std::this_thread::sleep_for(milliseconds(200));
  std::ofstream(A("docs/new.txt")) << "back";

  EXPECT_TRUE(AwaitFile(B("docs/new.txt"))) << Out() << Err();
}

// However the waiting thread is woken, a drive mounted onto a ticked folder
// is seen, and what it holds is copied.
TEST_F(BatchWatchTest, ADriveMountedOntoATickedFolderGivesARun) {
  tree_.MakeFolder("a/drive");
  tree_.WriteFile("stick/on-the-stick.txt", "stick");
  StartAndAwaitTheFirstRun("Mask=*\r\n", "/drive=1\r\n");
  BindMount mount(tree_.Path("stick"), A("drive"));
  if (!mount.failure().empty()) GTEST_SKIP() << mount.failure();

  EXPECT_TRUE(AwaitFile(B("drive/on-the-stick.txt"))) << Out() << Err();
  EXPECT_EQ(Stop(SIGTERM).exit_status, 143);
}

// On a network drive, whose changes are checked at an interval, a ticked
// folder that comes back with its files gives a run, as on a local disk.
TEST_F(BatchWatchTest, ATickedFolderBackOnANetworkDriveGivesARun) {
  MountedFs fuse(FsKind::kSshfs);
  if (!fuse.skip_reason().empty()) GTEST_SKIP() << fuse.skip_reason();
  StartAndAwaitTheFirstRun("Mask=*\r\n", "/docs=1\r\n", fuse.Address(),
                           {"TANDEMARK_CHECK_INTERVAL=1"});
  // Made beside it and moved in, so that it comes with its file.
  std::filesystem::create_directory(fuse.root() + "/made");
  std::ofstream(fuse.root() + "/made/back.txt") << "back";
  std::filesystem::rename(fuse.root() + "/made", fuse.root() + "/docs");

  EXPECT_TRUE(AwaitFile(B("docs/back.txt"))) << Out() << Err();
  EXPECT_EQ(Stop(SIGTERM).exit_status, 143);
}

struct SignalRow {
  const char* name;
  int signal_number;
  bool during_copy;
};

class WatchSignalTest : public BatchWatchTest, public ::testing::WithParamInterface<SignalRow> {};

TEST_P(WatchSignalTest, EndsTheWatchWithTheSignalsStatusAndNoTemporaryLeft) {
  const SignalRow& row = GetParam();
  if (row.during_copy) {
    // Large enough that the copy takes a good while in 4 MiB chunks.
    std::ofstream large(A("big.bin"), std::ios::binary);
    const std::string chunk = PatternBytes(4 << 20, 3);
    for (int index = 0; index < 64; ++index) large << chunk;
  }
  Start();
  if (row.during_copy) {
    // Its temporary file is unnamed, so the copy shows as the process's file
    // open in B's folder.
    const std::string fd_folder = "/proc/" + std::to_string(child_->pid()) + "/fd";
    ASSERT_TRUE(WaitUntil(
        [&] {
          std::error_code error;
          for (const auto& fd : std::filesystem::directory_iterator(fd_folder, error)) {
            if (std::filesystem::read_symlink(fd.path(), error).string().starts_with(B(""))) {
              return true;
            }
          }
          return false;
        },
        seconds(60)));
  } else {
    ASSERT_TRUE(AwaitRuns(1));
  }
  const ProcessOutcome outcome = Stop(row.signal_number);

  EXPECT_EQ(outcome.exit_status, 128 + row.signal_number) << outcome.err;
  const std::vector<std::string> names = NamesIn(B(""));
  EXPECT_TRUE(names.empty() || names == std::vector<std::string>{"big.bin"}) << names.size();
  if (!names.empty()) {
    EXPECT_EQ(std::filesystem::file_size(B("big.bin")), std::filesystem::file_size(A("big.bin")));
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, WatchSignalTest,
                         ::testing::Values(SignalRow{"InterruptWhileWaiting", SIGINT, false},
                                           SignalRow{"TerminateDuringACopy", SIGTERM, true}),
                         [](const auto& info) { return info.param.name; });

class RemoteRootWatchTest : public BatchWatchTest, public ::testing::WithParamInterface<FsKind> {};

// Root A on a FUSE drive, or on a server reached as an "sftp://" root.
TEST_P(RemoteRootWatchTest, IsCheckedAtTheIntervalAndSaysSoOnce) {
  MountedFs remote(GetParam());
  if (!remote.skip_reason().empty()) GTEST_SKIP() << remote.skip_reason();
  StartAndAwaitTheFirstRun("Mask=*\r\n", "", remote.Address(), {"TANDEMARK_CHECK_INTERVAL=1"});
  std::ofstream(remote.root() + "/remote.txt") << "from afar";

  ASSERT_TRUE(AwaitFile(B("remote.txt"))) << Out() << Err();
  Quiet();
  EXPECT_EQ(tree_.ReadFile("b/remote.txt"), "from afar");
  EXPECT_EQ(Count(Err(),
                  "Changes on network and FUSE file systems are not reported: folders "
                  "there are checked every 1 s\n"),
            1u)
      << Err();
  EXPECT_EQ(Runs(), 2u) << Out();
  EXPECT_EQ(Stop(SIGTERM).exit_status, 143);
}

INSTANTIATE_TEST_SUITE_P(Roots, RemoteRootWatchTest, ::testing::Values(FsKind::kFat, FsKind::kSftp),
                         [](const ::testing::TestParamInfo<FsKind>& info) {
                           return std::string(FsKindName(info.param));
                         });

}  // namespace
}  // namespace tandemark::testing
