// A source file that changes while it is copied gives no copy; the next run
// copies the settled file.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "engine/fs/local/fs_local.h"
#include "engine/sync/sync_run.h"
#include "support/batch_process.h"
#include "support/pinned_time.h"
#include "support/recording_ui.h"
#include "support/temp_tree.h"

namespace tandemark {
namespace {

using testing::ChildOutcome;
using testing::kPinned;
using testing::RecordingUi;
using testing::Seconds;
using testing::TempTree;
using Lines = std::vector<std::string>;

// The target starts a minute older than the source, so a target still at kOld shows that a failed
// copy left its time alone as well as its bytes.
constexpr int64_t kOld = Seconds(1'700'000'000);
constexpr int64_t kNew = kOld + Seconds(60);
constexpr char kChanged[] = " (source changed during copy)";

// Every ".tandemark-" entry below a folder.
std::vector<std::string> TempFiles(const TempTree& tree) {
  std::vector<std::string> found;
  for (const std::string& path : tree.List()) {
    // A listed folder may end in a slash, so the search starts one character earlier:
    // "B/.tandemark-x/" gives ".tandemark-x/". Without another slash, npos + 1 wraps to 0 and the
    // whole path is the name.
    const std::string name = path.substr(path.rfind('/', path.size() - 2) + 1);
    if (name.starts_with(".tandemark-")) found.push_back(path);
  }
  return found;
}

void Append(const std::string& path, const std::string& text) {
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fd);
}

// True when the descriptor is open on the file at `path`.
bool SameFile(int fd, const std::string& path) {
  // Device and inode together identify a file, so the answer does not depend on how the path was
  // spelled; if either lookup fails it is false.
  struct stat open_file {};
  struct stat named {};
  return fstat(fd, &open_file) == 0 && stat(path.c_str(), &named) == 0 &&
         open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

class SourceChangesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saved copies carry a stamp such as [2401050907] in their names; a fixed zone keeps it the
    // same whatever zone the machine is set to.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
  }

  Clock clock_ = [] { return kPinned; };
};

// Pairs each of the four changes with each of the three targets. The first run gets a transfer
// function that alters the source around the real transfer, and must report a failure; the second
// runs without it, on the source as the change left it.
TEST_F(SourceChangesTest, ChangeDuringTheCopyKeepsTheTargetAndTheNextRunCopiesTheSettledFile) {
  const std::string original(300'000, 's');
  struct Change {
    const char* name;
    // The source's copy, changing the source on the way.
    std::function<int(const std::string& source, fs::ReadableFile& in, fs::TemporaryFile& out,
                      uint64_t length)>
        during;
  };
  const Change changes[] = {
      {"appended before the data moves",
       [](const std::string& source, fs::ReadableFile& in, fs::TemporaryFile& out,
          uint64_t length) {
         // With a length of 300,000 the transfer can still move all it was asked for, while the
         // source already holds 300,004 bytes.
         Append(source, "more");
         return fs::TransferData(in, out, length);
       }},
      {"appended once the data has moved",
       [](const std::string& source, fs::ReadableFile& in, fs::TemporaryFile& out,
          uint64_t length) {
         const int error = fs::TransferData(in, out, length);
         Append(source, "more");
         return error;
       }},
      {"cut short before the data moves",
       [](const std::string& source, fs::ReadableFile& in, fs::TemporaryFile& out,
          uint64_t length) {
         truncate(source.c_str(), static_cast<off_t>(length / 3));
         return fs::TransferData(in, out, length);
       }},
      {"same size, another time",
       [](const std::string& source, fs::ReadableFile& in, fs::TemporaryFile& out,
          uint64_t length) {
         // Size and bytes stay the same, so only the file's times give this change away: the
         // modification time goes from 1,700,000,060 to 1,700,000,065 seconds. The division turns
         // the nanoseconds of kNew into seconds.
         const timespec time{kNew / 1'000'000'000 + 5, 0};
         const timespec times[2] = {time, time};
         utimensat(AT_FDCWD, source.c_str(), times, 0);
         return fs::TransferData(in, out, length);
       }},
  };
  struct Target {
    const char* name;
    bool exists;
    bool save_replaced;
  };
  const Target targets[] = {
      {"new target", false, false},
      {"replaced target", true, false},
      {"replaced target, saving it", true, true},
  };
  for (const Change& change : changes) {
    for (const Target& target : targets) {
      SCOPED_TRACE(std::string(change.name) + ", " + target.name);
      const TempTree tree;
      tree.MakeFolder("A");
      tree.MakeFolder("B");
      tree.MakeFolder("Saved");
      RunOptions options;
      options.root_a = tree.Path("A");
      options.root_b = tree.Path("B");
      options.folders = {{"/", true}};
      options.saved_files_folder = tree.Path("Saved/");
      options.save_replaced = target.save_replaced;
      const std::string source = tree.Path("A/f.txt");
      const std::string target_path = tree.Path("B/f.txt");
      tree.WriteFile("A/f.txt", original, kNew);
      if (target.exists) tree.WriteFile("B/f.txt", "old", kOld);

      // Only the source's own copy meets the change, and only once.
      bool changed = false;
      const fs::TransferFn changing = [&](fs::ReadableFile& in, fs::TemporaryFile& out,
                                          uint64_t length) {
        if (changed || !SameFile(fs::DescriptorOf(in), source))
          return fs::TransferData(in, out, length);
        // Set before the change is made, so a second transfer of the source in the same run would
        // go through undisturbed; a run that retried and succeeded would not give the expected
        // lines.
        changed = true;
        return change.during(source, in, out, length);
      };
      RecordingUi ui;
      const std::optional<RunResult> first = RunSync(options, ui, clock_, changing);
      ASSERT_TRUE(first.has_value());
      Lines expected;
      // The old target is saved before the copy is attempted, so its line comes first and stands
      // even though the copy then fails.
      if (target.save_replaced)
        expected.push_back("[Saved] " + tree.Path("Saved/[2401050907]f.txt"));
      expected.push_back("[Failed] " + target_path + kChanged);
      EXPECT_EQ(ui.lines, expected);
      EXPECT_EQ(first->tally.failed, 1);
      // Saving counts as an action; the failed copy counts only as a failure.
      EXPECT_EQ(first->tally.actions, target.save_replaced ? 1 : 0);
      EXPECT_EQ(tree.Exists("B/f.txt"), target.exists);
      if (target.exists) {
        EXPECT_EQ(tree.ReadFile("B/f.txt"), "old");
        EXPECT_EQ(tree.Modified("B/f.txt"), kOld);
      }
      EXPECT_EQ(TempFiles(tree), Lines{});

      RecordingUi next_ui;
      const std::optional<RunResult> next = RunSync(options, next_ui, clock_);
      ASSERT_TRUE(next.has_value());
      expected.clear();
      if (target.save_replaced) {
        // The clock is pinned and the first run's saved copy is still there, so the same stamp
        // gets "-2". Both copies hold "old" because the failed run kept the target.
        expected.push_back("[Saved] " + tree.Path("Saved/[2401050907-2]f.txt"));
      }
      expected.push_back((target.exists ? "[Replaced] " : "[New file] ") + target_path);
      EXPECT_EQ(next_ui.lines, expected);
      EXPECT_EQ(next->tally.failed, 0);
      EXPECT_TRUE(tree.ReadFile("B/f.txt") == tree.ReadFile("A/f.txt"));
      // The source's present time is the measure, not kNew, since each of the four changes moved
      // it.
      EXPECT_EQ(tree.Modified("B/f.txt"), tree.Modified("A/f.txt"));
      if (target.save_replaced) {
        EXPECT_EQ(tree.ReadFile("Saved/[2401050907]f.txt"), "old");
        EXPECT_EQ(tree.ReadFile("Saved/[2401050907-2]f.txt"), "old");
      }
      EXPECT_EQ(TempFiles(tree), Lines{});
    }
  }
}

// A writer appending to a large file for as long as a batch run copies it.
TEST(ConcurrentWriterTest, RunCopiesASettledStateOrFailsKeepingTheTarget) {
  const TempTree tree;
  // The child's output goes to a tree of its own, apart from the folders being synchronised and
  // searched for leftovers.
  const TempTree io;
  std::string content(size_t{32} << 20, '\0');
  for (size_t index = 0; index < content.size(); ++index) {
    // Multiplying by 131 alone would repeat every 256 bytes. The second term adds one per 64 KiB,
    // so byte 0 is 0 but byte 65,536 is 1, and a block copied to a neighbouring 64 KiB position
    // shows up as a difference.
    content[index] = static_cast<char>(index * 131 + index / 65536);
  }
  const std::string old_target = "old target";
  tree.WriteFile("a/big.bin", content, kNew);
  tree.WriteFile("a/calm.txt", "calm", kNew);
  tree.MakeFolder("b");
  tree.WriteFile("conf/tandemark.dat", testing::BatchSettings(tree.Path("a"), tree.Path("b")));
  const std::vector<std::string> command = {TANDEMARK_BINARY, "--run", "Run", "--settings",
                                            tree.Path("conf/tandemark.dat")};
  const std::string target = tree.Path("b/big.bin");

  int hits = 0;
  int attempt = 0;
  // Whether a run meets the writer depends on timing, so up to ten runs are tried and the first
  // failed copy ends the loop. The increment still follows that run, so a hit in the first one
  // leaves attempt at 1, the number of runs made.
  for (; attempt < 10 && hits == 0; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    // An earlier attempt may have replaced the target, so it is reset each time; the source is
    // not, and keeps growing from one attempt to the next.
    tree.WriteFile("b/big.bin", old_target, kOld);
    std::atomic<bool> stop = false;
    std::atomic<int> appends = 0;
    std::thread writer([&] {
      const int fd = open(tree.Path("a/big.bin").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      const std::string chunk(16 * 1024, 'w');
      while (fd >= 0 && !stop) {
        if (write(fd, chunk.data(), chunk.size()) > 0) ++appends;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
      }
      if (fd >= 0) close(fd);
    });
    while (appends == 0) std::this_thread::yield();
    const ChildOutcome outcome = testing::RunProgram(command, io.Path("out"), io.Path("err"));
    stop = true;
    // Joined before any file is compared, so the source stands still during the checks.
    writer.join();

    const Lines lines = testing::TextLines(outcome.out);
    const auto has = [&](const std::string& line) {
      return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    if (has("[Failed] " + target + kChanged)) {
      ++hits;
      EXPECT_TRUE(outcome.exited && outcome.status == 1) << outcome.status;
      EXPECT_EQ(tree.ReadFile("b/big.bin"), old_target);
      EXPECT_EQ(tree.Modified("b/big.bin"), kOld);
    } else {
      EXPECT_TRUE(has("[Replaced] " + target)) << outcome.out;
      EXPECT_TRUE(outcome.exited && outcome.status == 0) << outcome.status;
      const std::string copied = tree.ReadFile("b/big.bin");
      EXPECT_GE(copied.size(), content.size());
      // The writer only appends, so each state the source ever had is a prefix of what it holds
      // now. Comparing the first copied.size() bytes therefore accepts a copy from any moment but
      // rejects mixed or misplaced data, and a copy longer than the source fails too.
      EXPECT_TRUE(copied == tree.ReadFile("a/big.bin").substr(0, copied.size()))
          << "the copy is no state the source ever had";
    }
    EXPECT_EQ(TempFiles(tree), Lines{});
  }
  // Without a hit only the successful outcome was checked, so the test must not pass on that
  // alone.
  EXPECT_GT(hits, 0) << "no run met the writer during the copy";
  std::cout << "runs until one met the writer: " << attempt << "\n";

  // Settled now: the next run copies it.
  const ChildOutcome settled = testing::RunProgram(command, io.Path("out"), io.Path("err"));
  EXPECT_TRUE(settled.exited && settled.status == 0) << settled.out << settled.err;
  EXPECT_TRUE(tree.ReadFile("b/big.bin") == tree.ReadFile("a/big.bin"));
  EXPECT_EQ(tree.Modified("b/big.bin"), tree.Modified("a/big.bin"));
  EXPECT_EQ(tree.ReadFile("b/calm.txt"), "calm");
  EXPECT_EQ(TempFiles(tree), Lines{});
}

}  // namespace
}  // namespace tandemark
