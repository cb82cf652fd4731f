// Runs into the places people really sync to: a FAT32 USB stick, an exFAT
// drive, NTFS through ntfs-3g, a network folder over SSHFS, each a real
// file system mounted for the case, and a server reached as an "sftp://"
// root. Batch runs of the real program, with a
// remount between runs so that the second run sees what the file system
// stored rather than what the kernel cached.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/fs/fs.h"
#include "engine/fs/local/fs_local.h"
#include "engine/roots/root_folders.h"
#include "engine/sync/run_options.h"
#include "engine/sync/stop_flag.h"
#include "engine/sync/sync_run.h"
#include "support/mounted_fs.h"
#include "support/process_run.h"
#include "support/recording_ui.h"
#include "support/temp_tree.h"
#include "support/tree_snapshot.h"

namespace tandemark {
namespace {

using testing::FsKind;
using testing::MountedFs;
using testing::NamesIn;
using testing::PatternBytes;
using testing::Seconds;
using testing::TempTree;
using Lines = std::vector<std::string>;

// Far beyond any run of these small trees: only a hang reaches it.
constexpr std::chrono::seconds kHangLimit(120);

// Fractions of a second that no coarse file system keeps.
constexpr int64_t kWritten = Seconds(1'700'000'000) + 987'654'321;

struct Outcome {
  int status = -1;
  Lines lines;  // the outcome lines, without the status line
  std::string status_line;
  std::string err;
};

Lines Split(const std::string& text) {
  Lines lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// A file on the drive, with its folder, as another program writes one.
void WriteOnDrive(const std::string& path, const std::string& content) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

class RealDestinationTest : public ::testing::TestWithParam<FsKind> {
 protected:
  void SetUp() override {
    mount_ = std::make_unique<MountedFs>(GetParam(), 256 * testing::kMiB);
    if (!mount_->skip_reason().empty()) GTEST_SKIP() << mount_->skip_reason();
  }

  std::string A() const { return tree_.Path("a"); }
  // Root B as runs name it, and where its files are for the test to look.
  std::string B() const { return mount_->Address() + "/b"; }
  std::string OnDrive() const { return mount_->root() + "/b"; }

  // Root A, with "/docs" ticked as well unless `items` says otherwise;
  // `direction` 0 is A >> B, 2 A <> B.
  // `selection` replaces the profile's mask lines (by default none is used).
  std::string Settings(int direction, const std::string& items = "/=1\r\n/docs=1\r\n",
                       const std::string& selection = "Include=0\r\nExclude=0\r\n") const {
    const std::string settings = "[State]\r\nProfiles=Run\r\nLog=0\r\n[Run]\r\nSource=" + A() +
                                 "\r\nDestination=" + B() +
                                 "\r\nCompare=2\r\nType=" + std::to_string(direction) + "\r\n" +
                                 selection + "Hidden=0\r\nSaveOld=1\r\n[Run-items]\r\n" + items;
    tree_.WriteFile("conf/tandemark.dat", settings);
    return tree_.Path("conf/tandemark.dat");
  }

  std::vector<std::string> Command(int direction) const {
    return {TANDEMARK_BINARY, "--run", "Run", "--settings", Settings(direction)};
  }

  Outcome Run(int direction = 0) const { return RunCommand(Command(direction)); }

  Outcome RunCommand(const std::vector<std::string>& command) const {
    const testing::ProcessOutcome process = testing::RunProcess(command, io_.root(), kHangLimit);
    Outcome outcome;
    outcome.status = process.exit_status;
    outcome.err = process.err;
    outcome.lines = Split(process.out);
    if (!outcome.lines.empty()) {
      outcome.status_line = outcome.lines.back();
      outcome.lines.pop_back();
    }
    return outcome;
  }

  void Remount() const { ASSERT_TRUE(mount_->Remount()) << mount_->skip_reason(); }

  // Copies aside, which nothing that is in step may cause.
  Lines SavedFiles() const { return NamesIn(tree_.Path("conf/Saved_files")); }

  TempTree tree_;
  TempTree io_;
  std::unique_ptr<MountedFs> mount_;
};

int64_t ExpectedResolution(FsKind kind) {
  switch (kind) {
    case FsKind::kFat:
    case FsKind::kFat16:
      return Seconds(2);
    case FsKind::kExfat:
    case FsKind::kSshfs:
    case FsKind::kSftp:
      return Seconds(1);
    case FsKind::kNtfs:
      return 100;
  }
  return 0;
}

// Found from the mount table and, for a FUSE driver on a device, from the
// file system on that device; the local disk keeps nanoseconds.
TEST_P(RealDestinationTest, TimeResolutionIsFoundWithoutWriting) {
  fs::TimeResolutions resolutions;
  testing::RecordingUi ui;
  RootFolders roots(ui);
  EXPECT_EQ(resolutions.Of(roots.Open(mount_->Address(), false)), ExpectedResolution(GetParam()));
  EXPECT_EQ(resolutions.Of(tree_.root()), 1);
  EXPECT_EQ(NamesIn(mount_->root()), Lines{});
}

bool CaseInsensitive(FsKind kind) {
  return kind == FsKind::kFat || kind == FsKind::kFat16 || kind == FsKind::kExfat;
}

// A first copy, then nothing to do after a remount, in either direction: the
// copies' coarse times are the sources' times.
TEST_P(RealDestinationTest, SecondRunAfterARemountHasNothingToDo) {
  tree_.WriteFile("a/one.txt", "one", kWritten);
  tree_.WriteFile("a/two.dat", PatternBytes(100'000, 2), kWritten + Seconds(7));
  tree_.WriteFile("a/locked.txt", "read-only source", kWritten + Seconds(1));
  ASSERT_EQ(chmod(tree_.Path("a/locked.txt").c_str(), 0444), 0);
  tree_.WriteFile("a/docs/three.txt", "three", kWritten - Seconds(100));

  const Outcome first = Run();
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.lines.size(), 4u);
  EXPECT_NE(first.status_line.find(" Files: 4/4 "), std::string::npos) << first.status_line;
  EXPECT_EQ(tree_.ReadFile("a/two.dat"), testing::ReadFileAt(OnDrive() + "/two.dat"));
  EXPECT_EQ(testing::ReadFileAt(OnDrive() + "/docs/three.txt"), "three");

  for (const int direction : {0, 2}) {
    SCOPED_TRACE(direction == 0 ? "A >> B" : "A <> B");
    Remount();
    const Outcome again = Run(direction);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.lines, Lines{});
    EXPECT_NE(again.status_line.find(direction == 0 ? " Files: 4/0 " : " Files: 8/0 "),
              std::string::npos)
        << again.status_line;
  }
  EXPECT_EQ(SavedFiles(), Lines{});
  EXPECT_EQ(tree_.Modified("a/one.txt"), kWritten) << "no run came back to A";
}

TEST_P(RealDestinationTest, FileChangedThreeSecondsAfterItsCopyIsReplaced) {
  tree_.WriteFile("a/one.txt", "one", kWritten);
  ASSERT_EQ(Run().status, 0);
  Remount();
  tree_.WriteFile("a/one.txt", "one, changed", kWritten + Seconds(3));

  const Outcome again = Run();

  EXPECT_EQ(again.status, 0) << again.err;
  ASSERT_EQ(again.lines.size(), 2u);
  EXPECT_TRUE(again.lines[0].starts_with("[Saved] ")) << again.lines[0];
  EXPECT_EQ(again.lines[1], "[Replaced] " + B() + "/one.txt");
  EXPECT_EQ(testing::ReadFileAt(OnDrive() + "/one.txt"), "one, changed");
  EXPECT_EQ(SavedFiles().size(), 1u);
}

// On a case-insensitive file system the second name is the first one's
// target: decided by time, never written over unseen.
TEST_P(RealDestinationTest, SourceNamesThatDifferOnlyInCase) {
  tree_.WriteFile("a/Report.txt", "older", kWritten);
  tree_.WriteFile("a/REPORT.txt", "later", kWritten + Seconds(60));

  const Outcome first = Run();
  EXPECT_EQ(first.status, 0) << first.err;
  Remount();
  const Outcome again = Run();
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.lines, Lines{}) << "the case pair settles";

  EXPECT_EQ(tree_.ReadFile("a/Report.txt"), "older");
  EXPECT_EQ(tree_.ReadFile("a/REPORT.txt"), "later");
  if (CaseInsensitive(GetParam())) {
    EXPECT_EQ(NamesIn(OnDrive()).size(), 1u);
    EXPECT_EQ(testing::ReadFileAt(OnDrive() + "/report.txt"), "later") << "the later one wins";
  } else {
    EXPECT_EQ(testing::ReadFileAt(OnDrive() + "/Report.txt"), "older");
    EXPECT_EQ(testing::ReadFileAt(OnDrive() + "/REPORT.txt"), "later");
  }
}

// Two ticked entries that name one folder: the second pair sees what the
// first one wrote there, not what was there when the run began.
TEST_P(RealDestinationTest, AFolderTickedTwiceIsInStepTheSecondTime) {
  tree_.WriteFile("a/docs/f.txt", "old", kWritten);
  const Outcome first =
      RunCommand({TANDEMARK_BINARY, "--run", "Run", "--settings", Settings(0, "/docs=1\r\n")});
  ASSERT_EQ(first.lines, Lines{"[New file] " + B() + "/docs/f.txt"}) << first.err;
  tree_.WriteFile("a/docs/f.txt", "new", kWritten + Seconds(60));

  const Outcome again = RunCommand(
      {TANDEMARK_BINARY, "--run", "Run", "--settings", Settings(0, "/docs=1\r\n/docs/=1\r\n")});

  EXPECT_EQ(again.status, 0) << again.err;
  ASSERT_EQ(again.lines.size(), 2u) << again.status_line;
  EXPECT_TRUE(again.lines[0].starts_with("[Saved] ")) << again.lines[0];
  EXPECT_EQ(again.lines[1], "[Replaced] " + B() + "/docs/f.txt");
  EXPECT_EQ(testing::ReadFileAt(OnDrive() + "/docs/f.txt"), "new");
}

// The same folder ticked as "/A" and as "/a": on a case-insensitive drive
// the second pair decides on what the first one wrote there, so the newest
// file stays; where letter case counts, they are two folders.
TEST_P(RealDestinationTest, OneFolderTickedInTwoLetterCasesKeepsTheNewestFile) {
  tree_.WriteFile("a/A/f.txt", "old", kWritten);
  ASSERT_EQ(
      RunCommand({TANDEMARK_BINARY, "--run", "Run", "--settings", Settings(0, "/A=1\r\n")}).status,
      0);
  tree_.WriteFile("a/A/f.txt", "newest", kWritten + Seconds(2000));
  tree_.WriteFile("a/a/f.txt", "middle", kWritten + Seconds(1000));

  const Outcome outcome =
      RunCommand({TANDEMARK_BINARY, "--run", "Run", "--settings", Settings(0, "/A=1\r\n/a=1\r\n")});

  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(testing::ReadFileAt(OnDrive() + "/A/f.txt"), "newest");
  if (CaseInsensitive(GetParam())) {
    ASSERT_EQ(outcome.lines.size(), 2u) << outcome.lines.back();
    EXPECT_TRUE(outcome.lines[0].starts_with("[Saved] ")) << outcome.lines[0];
    EXPECT_EQ(outcome.lines[1], "[Replaced] " + B() + "/A/f.txt");
  } else {
    EXPECT_EQ(testing::ReadFileAt(OnDrive() + "/a/f.txt"), "middle");
  }
}

// Many files in one folder: its entries fill several of the drive's
// clusters, and every copy reads back from the drive as its source, with
// nothing beside it.
TEST_P(RealDestinationTest, EveryCopyOfAFullFolderReadsBackAsItsSource) {
  constexpr int kFiles = 160;
  Lines names;
  for (int file = 0; file < kFiles; ++file) {
    // Short and long names take one to three entries each.
    const std::string stem = file % 3 == 0 ? "f" : file % 3 == 1 ? "file " : "a longer file name ";
    names.push_back(stem + std::to_string(file) + ".txt");
    tree_.WriteFile("a/" + names.back(), PatternBytes(200 + file * 37, file), kWritten);
  }
  std::sort(names.begin(), names.end());

  const Outcome outcome = Run();
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.lines.size(), names.size());
  Remount();

  EXPECT_EQ(NamesIn(OnDrive()), names);
  for (const std::string& name : names) {
    EXPECT_TRUE(testing::ReadFileAt(OnDrive() + "/" + name) == tree_.ReadFile("a/" + name))
        << name << " differs from its source";
  }
}

// A run-ending error while copies are in flight: every copy that was made
// has its line before the error, and none is made without one.
TEST_P(RealDestinationTest, CopiesInFlightWhenAnErrorEndsTheRunAreListed) {
  for (int file = 0; file < 6; ++file) {
    tree_.WriteFile("a/f" + std::to_string(file) + ".txt", "text", kWritten);
  }
  tree_.WriteFile("a/z.dat", "the mask is tested on this", kWritten);

  const Outcome outcome = RunCommand({TANDEMARK_BINARY, "--run", "Run", "--settings",
                                      Settings(0, "/=1\r\n", "Include=1\r\nMask=*.txt;[z-a]\r\n")});

  EXPECT_EQ(outcome.status, 2);
  EXPECT_NE(outcome.err.find("is an invalid mask"), std::string::npos) << outcome.err;
  Lines copied;
  for (const std::string& name : NamesIn(OnDrive()))
    copied.push_back("[New file] " + B() + "/" + name);
  std::vector<std::string> listed = outcome.lines;
  if (!outcome.status_line.empty()) listed.push_back(outcome.status_line);
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, copied);
}

// A stop while copies are in flight: each copy that failed on its own has
// its line, stop or not, as each one made has; only those the stop
// abandoned go untold, and the counts agree with the lines.
TEST_P(RealDestinationTest, AStopWhileCopiesAreInFlightHidesNoFailure) {
  constexpr int kFiles = 24;
  for (int file = 0; file < kFiles; ++file) {
    tree_.WriteFile("a/" + std::string(file % 2 == 0 ? "good" : "bad") + std::to_string(file),
                    "text", kWritten);
  }
  RunOptions options;
  options.root_a = A();
  options.root_b = B();
  options.mask_mode = MaskMode::kNeither;
  options.folders = {{"/", true}};
  options.copies_at_once = kCopiesAtOnce;
  StopFlag stop{false};
  std::mutex mutex;
  std::set<std::string> copied;     // sources whose data went over whole
  std::set<std::string> abandoned;  // sources whose copy the stop abandoned
  std::atomic<int> failures{0};
  // The stop comes as the third failing copy fails: its line, at least, is
  // told after the stop.
  const fs::TransferFn transfer = [&](fs::ReadableFile& in, fs::TemporaryFile& out,
                                      uint64_t length) {
    char source[PATH_MAX] = {};
    const std::string fd_path = "/proc/self/fd/" + std::to_string(fs::DescriptorOf(in));
    EXPECT_GT(readlink(fd_path.c_str(), source, sizeof source - 1), 0);
    const std::string name = std::filesystem::path(source).filename();
    int error = fs::TransferDataWatched(in, out, length, [&](uint64_t) { return !stop; });
    if (error == 0 && name.starts_with("bad")) {
      error = EIO;
      if (++failures == 3) stop = true;
    }
    const std::lock_guard lock(mutex);
    (error == ECANCELED ? abandoned : copied).insert(name);
    return error;
  };
  testing::RecordingUi ui;

  const std::optional<RunResult> result = RunSync(
      options, ui, [] { return std::chrono::system_clock::now(); }, transfer, &stop);

  ASSERT_TRUE(result);
  EXPECT_TRUE(result->tally.stopped);
  Lines expected;
  for (const std::string& name : abandoned) expected.push_back("[Stopped] " + B() + "/" + name);
  for (const std::string& name : copied) {
    expected.push_back(name.starts_with("bad")
                           ? "[Failed] " + B() + "/" + name + " (Input/output error)"
                           : "[New file] " + B() + "/" + name);
  }
  Lines lines = ui.lines;
  const auto count = [&](const char* tag) {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.starts_with(tag);
    }));
  };
  EXPECT_EQ(result->tally.failed, count("[Failed] "));
  EXPECT_EQ(result->tally.actions,
            static_cast<int>(lines.size()) - count("[Stopped] ") - result->tally.failed);
  // On a server the stop also ends the waits of copies still opening their
  // files: they are abandoned before any data goes over.
  std::erase_if(lines, [&](const std::string& line) {
    const std::string name = std::filesystem::path(line).filename();
    return line.starts_with("[Stopped] ") && !abandoned.contains(name) && !copied.contains(name);
  });
  std::sort(lines.begin(), lines.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lines, expected);
}

// A run killed while it writes a large copy leaves the old target whole; the
// next run clears the killed copy's temporary file and completes. Files of
// the user's own whose names look like temporaries are never touched.
TEST_P(RealDestinationTest, KillDuringALargeCopy) {
  const std::string old_content = "the old target";
  tree_.WriteFile("a/big.bin", old_content, kWritten);
  ASSERT_EQ(Run().status, 0);
  WriteOnDrive(OnDrive() + "/.tandemark-backup", "the user's");
  WriteOnDrive(OnDrive() + "/.tandemark-notes1", "the user's");
  const std::string content = PatternBytes(96 * testing::kMiB, 3);
  tree_.WriteFile("a/big.bin", content, kWritten + Seconds(60));

  testing::Process child(Command(0), io_.root());
  // Under way: its temporary is in B and noted beside the settings file. A
  // note is made empty and written after: a kill before that leaves a note
  // that proves nothing, and the temporary rightly stays.
  const auto noted = [&] {
    const std::string notes = tree_.Path("conf/tandemark.temporaries");
    for (const std::string& note : NamesIn(notes)) {
      const std::optional<std::string> text = testing::ReadFileAt(notes + "/" + note);
      if (text && text->find("\npath ") != std::string::npos && text->ends_with('\n')) return true;
    }
    return false;
  };
  const auto under_way = [&] {
    for (const std::string& name : NamesIn(OnDrive())) {
      if (name.starts_with(".tandemark-") && name != ".tandemark-backup" &&
          name != ".tandemark-notes1") {
        return noted();
      }
    }
    return false;
  };
  bool seen = false;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!seen && std::chrono::steady_clock::now() < give_up) {
    seen = under_way();
    if (!seen) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  child.Signal(SIGKILL);
  child.Wait(kHangLimit);
  ASSERT_TRUE(seen) << "the copy was never caught under way";
  EXPECT_EQ(testing::ReadFileAt(OnDrive() + "/big.bin"), old_content);

  Remount();
  const Outcome again = Run();
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(testing::ReadFileAt(OnDrive() + "/big.bin") == content);
  EXPECT_EQ(NamesIn(OnDrive()), (Lines{".tandemark-backup", ".tandemark-notes1", "big.bin"}))
      << "the killed copy's temporary file is gone, the user's files stay";
  EXPECT_EQ(testing::ReadFileAt(OnDrive() + "/.tandemark-backup"), "the user's");
}

// FAT16 through fusefat, whose folders renames damage: no run writes there.
class DriveDamagedByRenamesTest : public RealDestinationTest {};

TEST_P(DriveDamagedByRenamesTest, OnlyRunsThatWriteNothingThereGoAhead) {
  tree_.WriteFile("a/one.txt", "one", kWritten);
  WriteOnDrive(OnDrive() + "/two.txt", "two");
  const std::string refusal = "Drive not supported: " + B() +
                              " (fusefat damages FAT16 folders when files are renamed; mount the "
                              "drive with the kernel's vfat driver)\n";

  for (const int direction : {0, 2}) {
    SCOPED_TRACE(direction == 0 ? "A >> B" : "A <> B");
    const Outcome refused = Run(direction);
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, refusal);
  }
  std::vector<std::string> preview_command = Command(0);
  preview_command.push_back("--dry-run");
  const Outcome preview = RunCommand(preview_command);
  EXPECT_EQ(preview.status, 0) << preview.err;
  EXPECT_EQ(preview.lines, Lines{"[New file] " + B() + "/one.txt"});
  EXPECT_EQ(NamesIn(OnDrive()), Lines{"two.txt"});

  const Outcome from_the_drive = Run(1);
  EXPECT_EQ(from_the_drive.status, 0) << from_the_drive.err;
  EXPECT_EQ(from_the_drive.lines, Lines{"[New file] " + A() + "/two.txt"});
  EXPECT_EQ(NamesIn(OnDrive()), Lines{"two.txt"});
}

INSTANTIATE_TEST_SUITE_P(Fat16, DriveDamagedByRenamesTest, ::testing::Values(FsKind::kFat16),
                         [](const ::testing::TestParamInfo<FsKind>& info) {
                           return std::string(testing::FsKindName(info.param));
                         });

INSTANTIATE_TEST_SUITE_P(FileSystems, RealDestinationTest,
                         ::testing::Values(FsKind::kFat, FsKind::kExfat, FsKind::kNtfs,
                                           FsKind::kSshfs, FsKind::kSftp),
                         [](const ::testing::TestParamInfo<FsKind>& info) {
                           return std::string(testing::FsKindName(info.param));
                         });

}  // namespace
}  // namespace tandemark
