/*
 * Runs RunSync end to end on temporary folder trees and compares three things with what is
 * expected: the calls made on the UI, the returned tally and status line, and the disk afterwards.
 * The fixture prepares roots, a folder list and a pinned clock; a test changes these options,
 * writes files with chosen sizes and times, and only then starts the run. UI doubles both record
 * and intervene: one deletes a file during a question, one raises the stop flag, one keeps lines
 * and questions in a single sequence. RootsAllowRun and StatusLine are also tested directly,
 * without a tree. Later tests compare whole runs with each other: dry against real, and copies in
 * turn against copies at once.
 */
#include "engine/sync/sync_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/fs/attributes.h"
#include "engine/sync/sync_error.h"
#include "support/mounted_fs.h"
#include "support/pinned_time.h"
#include "support/recording_ui.h"
#include "support/temp_tree.h"
#include "support/tree_snapshot.h"

namespace tandemark {
namespace {

namespace stdfs = std::filesystem;
using testing::kPinned;
using testing::RecordingUi;
using testing::Seconds;
using testing::TempTree;
using Lines = std::vector<std::string>;

// The two stamps lie ten seconds apart, so a file written with kNew counts as newer than its
// counterpart written with kOld.
constexpr int64_t kOld = Seconds(1'700'000'000);
constexpr int64_t kNew = kOld + Seconds(10);

class SyncRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Status lines and the names of saved copies contain local time. Fixing the zone before
    // anything is formatted keeps expected texts such as 09:07:30 the same on every machine; tzset
    // makes the C library take up the new value.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    options.root_a = tree.Path("A");
    options.root_b = tree.Path("B");
    // A single ticked entry for the root folder itself. Tests that need subfolders replace the
    // whole list, because a folder's entry does not take in the folders below it.
    options.folders = {{"/", true}};
    options.saved_files_folder = tree.Path("Saved/");
    tree.MakeFolder("A");
    tree.MakeFolder("B");
    tree.MakeFolder("Saved");
  }

  // Reads the fixture's options, clock and ui at the moment of the call, so a test must finish
  // changing them first. The transfer parameter lets a test put its own copying function in place
  // of the real one.
  std::optional<RunResult> Run(const fs::TransferFn& transfer = fs::TransferData) {
    return RunSync(options, ui, clock, transfer);
  }

  // The tag must bring its own trailing space, since the absolute path is appended directly to it.
  std::string Line(const char* tag, const std::string& relative) const {
    return tag + tree.Path(relative);
  }

  TempTree tree;
  RecordingUi ui;
  RunOptions options;
  // Returns the same instant on each call, so two copies put aside in one run carry the same time
  // in their names unless a test installs another clock.
  Clock clock = [] { return kPinned; };
};

TEST(RootsAllowRunTest, NeedsTwoDifferentRoots) {
  EXPECT_FALSE(RootsAllowRun("", "/b"));
  EXPECT_FALSE(RootsAllowRun("/a", ""));
  EXPECT_FALSE(RootsAllowRun("/a", "/a"));
  // Roots are compared as plain strings. A difference in letter case or a trailing slash is enough
  // to let the run go ahead, even where both strings lead to the same folder.
  EXPECT_TRUE(RootsAllowRun("/a", "/A"));
  EXPECT_TRUE(RootsAllowRun("/a", "/a/"));
}

TEST_F(SyncRunTest, GuardDecidesWhetherAnythingHappens) {
  struct Case {
    const char* name;
    std::string root_a;
    std::string root_b;
    bool runs;
    Lines lines;
  };
  // The rows share one tree and run in order. The letter-case row creates folder a beside A, which
  // the final listing expects, so this test needs a file system that tells the two apart. In the
  // last row f.txt is compared with itself, so it is viewed but yields no line.
  const Case cases[] = {
      {"root A empty", "", tree.Path("B"), false, {}},
      {"root B empty", tree.Path("A"), "", false, {}},
      {"equal roots", tree.Path("A"), tree.Path("A"), false, {}},
      {"roots differing in letter case",
       tree.Path("A"),
       tree.Path("a"),
       true,
       {Line("[New file] ", "a/f.txt")}},
      {"the same root with a trailing slash", tree.Path("A"), tree.Path("A/"), true, {}},
  };
  tree.WriteFile("A/f.txt", "alpha");
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    RecordingUi rows_ui;
    options.root_a = row.root_a;
    options.root_b = row.root_b;

    const std::optional<RunResult> result = RunSync(options, rows_ui, clock, fs::TransferData);

    EXPECT_EQ(result.has_value(), row.runs);
    EXPECT_EQ(rows_ui.lines, row.lines);
    if (result) {
      EXPECT_EQ(result->tally.files_viewed, 1);
    }
  }
  EXPECT_EQ(tree.List(), (Lines{"A/", "A/f.txt", "B/", "Saved/", "a/", "a/f.txt"}));
}

TEST_F(SyncRunTest, DirectionsChooseThePasses) {
  struct Case {
    const char* name;
    Direction direction;
    Lines lines;
    int32_t viewed;
  };
  const Case cases[] = {
      {"A to B", Direction::kAToB, {"B/x.txt"}, 1},
      {"B to A", Direction::kBToA, {"A/y.txt"}, 1},
      // The backward pass sees x.txt, copied by the forward pass, and leaves it.
      {"both", Direction::kBoth, {"B/x.txt", "A/y.txt"}, 3},
      {"none", Direction::kNone, {}, 0},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    // Each row needs a fresh tree, because files copied by one row would already be in place for
    // the next and change its lines and counts.
    TempTree rows_tree;
    RecordingUi rows_ui;
    rows_tree.WriteFile("A/x.txt", "x", kOld);
    rows_tree.WriteFile("B/y.txt", "y", kOld);
    options.root_a = rows_tree.Path("A");
    options.root_b = rows_tree.Path("B");
    options.direction = row.direction;

    const std::optional<RunResult> result = RunSync(options, rows_ui, clock, fs::TransferData);

    ASSERT_TRUE(result.has_value());
    Lines expected;
    for (const std::string& path : row.lines)
      expected.push_back("[New file] " + rows_tree.Path(path));
    EXPECT_EQ(rows_ui.lines, expected);
    EXPECT_EQ(result->tally.files_viewed, row.viewed);
    // Each new file counts as one action, so the tally must match the number of lines. Files
    // viewed can be higher: in the row for both directions there are two actions but three views.
    EXPECT_EQ(result->tally.actions, static_cast<int32_t>(expected.size()));
    EXPECT_FALSE(result->status_line.empty());
  }
}

TEST_F(SyncRunTest, TickedEntriesInListOrder) {
  tree.WriteFile("A/f.txt", "root file");
  tree.WriteFile("A/docs/d.txt", "docs file");
  tree.WriteFile("A/skip/s.txt", "not ticked");
  // Roots ending in a slash must still give paths with a single slash, as the expected lines show.
  options.root_a = tree.Path("A/");
  options.root_b = tree.Path("B/");
  // Four kinds of entry: the root, a ticked folder, a ticked folder that A does not have, and an
  // unticked one. The missing folder is passed over without being created in B, and the root entry
  // must not reach down into skip.
  options.folders = {{"/", true}, {"/docs", true}, {"/gone", true}, {"/skip", false}};

  const std::optional<RunResult> result = Run();

  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(ui.lines, (Lines{Line("[New file] ", "B/f.txt"), Line("[New file] ", "B/docs/d.txt")}));
  EXPECT_FALSE(tree.Exists("B/skip"));
  EXPECT_FALSE(tree.Exists("B/gone"));
}

TEST_F(SyncRunTest, BackwardPassLooksEntriesUpBelowB) {
  tree.WriteFile("B/docs/z.txt", "from B");
  tree.WriteFile("B/only_b/w.txt", "not listed");
  options.direction = Direction::kBToA;
  // In a backward pass B is the source, so /docs is resolved below B and its file goes to A. The
  // folder only_b has no entry in the list and therefore stays where it is.
  options.folders = {{"/docs", true}};

  ASSERT_TRUE(Run().has_value());

  EXPECT_EQ(ui.lines, Lines{Line("[New file] ", "A/docs/z.txt")});
  EXPECT_FALSE(tree.Exists("A/only_b"));
}

TEST_F(SyncRunTest, FolderCreationFailureGoesOnWithTheNextPair) {
  tree.WriteFile("A/docs/d.txt", "docs");
  tree.WriteFile("A/more/m.txt", "more");
  // A regular file occupies the path where the folder has to be made, so creating it fails. That
  // costs this one pair of folders: the failure is reported and flagged in the tally, and /more is
  // still copied.
  tree.WriteFile("B/docs", "a file where the folder belongs");
  options.folders = {{"/docs", true}, {"/more", true}};

  const std::optional<RunResult> result = Run();

  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(ui.failed_folders, Lines{tree.Path("B/docs")});
  EXPECT_EQ(ui.lines, Lines{Line("[New file] ", "B/more/m.txt")});
  EXPECT_TRUE(result->tally.folder_creation_failed);
}

TEST(StatusLineTest, ExactText) {
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
  // The tally is filled by position, so reordering the fields of RunTally would change what these
  // cases mean. The first two values print as 3/1; a failure count of zero leaves out the Failed
  // part. The leading and trailing spaces belong to the expected text.
  EXPECT_EQ(StatusLine(kPinned, RunTally{3, 1, 0, false}),
            "       Last sync: 01/05/24 09:07:30 Files: 3/1 ");
  EXPECT_EQ(StatusLine(kPinned, RunTally{3, 1, 1, false}),
            "       Last sync: 01/05/24 09:07:30 Files: 3/1 Failed: 1 ");
  EXPECT_EQ(StatusLine(kPinned, RunTally{3, 1, 0, false, true}, "Last sync (stopped)"),
            "       Last sync (stopped): 01/05/24 09:07:30 Files: 3/1 Stopped ");
}

TEST_F(SyncRunTest, StatusLineCountsFailuresApart) {
  tree.WriteFile("A/f.txt", "new", kNew);
  tree.WriteFile("B/f.txt", "old", kOld);
  tree.WriteFile("A/g.txt", "new");
  // The newer source would normally replace this file, but the read-only target makes that attempt
  // fail. Two files are viewed, g.txt is the one action and f.txt the one failure, which gives 2/1
  // Failed: 1.
  stdfs::permissions(tree.Path("B/f.txt"), stdfs::perms::owner_read);

  const std::optional<RunResult> result = Run();

  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->status_line, "       Last sync: 01/05/24 09:07:30 Files: 2/1 Failed: 1 ");
}

TEST_F(SyncRunTest, ClockIsReadForTheCopyAsideAndAfterThePasses) {
  int calls = 0;
  // Each reading is one minute later than the one before, which exposes how often and in what
  // order the run asks for the time. The first reading names the saved copy (0907) and the second
  // becomes the finishing time (09:08:30). One more reading in between would shift the result.
  clock = [&calls] { return kPinned + std::chrono::minutes{calls++}; };
  options.save_replaced = true;
  tree.WriteFile("A/r.doc", "new", kNew);
  tree.WriteFile("B/r.doc", "old", kOld);

  const std::optional<RunResult> result = Run();

  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(ui.lines,
            (Lines{Line("[Saved] ", "Saved/[2401050907]r.doc"), Line("[Replaced] ", "B/r.doc")}));
  EXPECT_EQ(result->finished_at, kPinned + std::chrono::minutes{1});
  // One file is viewed but two actions are counted, because the copy aside and the replacement
  // each count.
  EXPECT_EQ(result->status_line, "       Last sync: 01/05/24 09:08:30 Files: 1/2 ");
}

// Deletes a file while the run waits for the answer.
class VanishingUi : public RecordingUi {
 public:
  std::string doomed;

  bool ConfirmSelectByModifiedTime(const DifferingFiles& files) override {
    // The file goes before the answer is returned, so the run has already found the pair to differ
    // and next needs the modification time of a source that no longer exists.
    stdfs::remove(doomed);
    return RecordingUi::ConfirmSelectByModifiedTime(files);
  }
};

TEST_F(SyncRunTest, SourceVanishingBeforeTheTimeTestEndsTheRun) {
  tree.WriteFile("A/one/n.txt", "new");
  tree.WriteFile("A/two/v.txt", "longer", kNew);
  tree.WriteFile("B/two/v.txt", "short", kOld);
  options.folders = {{"/one", true}, {"/two", true}, {"/three", true}};
  // Comparing by size makes the pair in folder two, six bytes against five, lead to a question,
  // and the question is the moment at which the source is deleted.
  options.compare = CompareMethod::kSize;
  VanishingUi vanishing;
  vanishing.doomed = tree.Path("A/two/v.txt");

  try {
    RunSync(options, vanishing, clock, fs::TransferData);
    ADD_FAILURE() << "no error";
  } catch (const SyncError& error) {
    // Code 2 is ENOENT. A source lost at this point is not counted as a failed file: the exception
    // leaves RunSync, while the copy already made in folder one stays and the target in folder two
    // keeps its content.
    EXPECT_STREQ(error.what(), "System Error.  Code: 2.\r\nNo such file or directory");
  }
  EXPECT_EQ(vanishing.lines, Lines{Line("[New file] ", "B/one/n.txt")});
  EXPECT_EQ(tree.ReadFile("B/two/v.txt"), "short");
}

TEST_F(SyncRunTest, RelativeTargetRootWithMissingFirstComponentEndsTheRun) {
  tree.WriteFile("A/f.txt", "alpha");
  const std::string previous = stdfs::current_path();
  // A relative root is resolved against the working directory, so the test moves into the tree,
  // where a folder created by mistake would be noticed. The working directory belongs to the whole
  // process, hence the return to the previous one before the test ends.
  stdfs::current_path(tree.root());
  options.root_b = "missing/B";

  try {
    Run();
    ADD_FAILURE() << "no error";
  } catch (const SyncError& error) {
    EXPECT_TRUE(std::string(error.what()).starts_with("Unable to create directory"))
        << error.what();
  }
  stdfs::current_path(previous);
  EXPECT_FALSE(tree.Exists("missing"));
}

// Everything the disk holds below the tree: names, modes, times, contents and
// archive flags.
Lines Snapshot(const TempTree& tree) {
  Lines state;
  for (const std::string& relative : tree.List()) {
    const std::string path = tree.Path(relative);
    struct stat status {};
    // lstat describes a symbolic link itself rather than what it points to, so replacing a link
    // with a file changes the snapshot. Times, contents and archive flags are added for regular
    // files; folders and links contribute their name and mode.
    lstat(path.c_str(), &status);
    std::string line = relative + " " + std::to_string(status.st_mode);
    if (S_ISREG(status.st_mode)) {
      line += " " + std::to_string(tree.Modified(relative)) + " " + tree.ReadFile(relative) +
              ((fs::GetAttributes(path) & kArchiveAttribute) != 0 ? " archive" : "");
    }
    state.push_back(line);
  }
  return state;
}

TEST_F(SyncRunTest, DryRunChangesNothingAndPredictsTheRealRun) {
  tree.WriteFile("A/new.txt", "new");
  tree.WriteFile("A/same.txt", "same", kOld);
  tree.WriteFile("B/same.txt", "same", kOld);
  tree.WriteFile("A/r.doc", "new r", kNew);
  tree.WriteFile("B/r.doc", "old r", kOld);
  tree.WriteFile("A/ro.txt", "new ro", kNew);
  tree.WriteFile("B/ro.txt", "old ro", kOld);
  stdfs::permissions(tree.Path("B/ro.txt"), stdfs::perms::owner_read);
  tree.WriteFile("A/dir.txt", "onto a folder");
  tree.MakeFolder("B/dir.txt");
  tree.WriteFile("A/linked.txt", "replaces a link to a folder");
  tree.MakeFolder("Other");
  stdfs::create_directory_symlink(tree.Path("Other"), tree.Path("B/linked.txt"));
  tree.WriteFile("A/sub/n.txt", "into a new folder");
  tree.WriteFile("A/sub2/r.doc", "new r2", kNew);
  tree.WriteFile("B/sub2/r.doc", "old r2", kOld);
  options.folders = {{"/", true}, {"/sub", true}, {"/sub2", true}};
  options.save_replaced = true;
  options.reset_archive = true;
  options.dry_run = true;
  const Lines before = Snapshot(tree);

  const std::optional<RunResult> dry = Run();

  ASSERT_TRUE(dry.has_value());
  EXPECT_EQ(Snapshot(tree), before);
  EXPECT_EQ(dry->tally.failed, 2);
  // One new file in the root and one in sub, one replaced link, and two r.doc files that count
  // twice each, for the copy aside and the replacement: 1 + 1 + 1 + 2 + 2 = 7. The two failures
  // are the read-only target and the file that would land on a folder.
  EXPECT_EQ(dry->tally.actions, 7);

  options.dry_run = false;
  RecordingUi real_ui;
  const std::optional<RunResult> real = RunSync(options, real_ui, clock, fs::TransferData);

  ASSERT_TRUE(real.has_value());
  EXPECT_EQ(real_ui.lines, ui.lines);
  EXPECT_EQ(real->status_line, dry->status_line);
  // Both r.doc files are saved within the same pinned minute, so the second needs the suffix -2.
  // As the lines of both runs are equal, the dry run must have worked out that suffix without the
  // first saved copy being on the disk.
  EXPECT_TRUE(tree.Exists("Saved/[2401050907-2]r.doc"));
  EXPECT_NE(Snapshot(tree), before);
}

TEST_F(SyncRunTest, DryRunInBothDirectionsSeesTheDiskAsItIs) {
  tree.WriteFile("A/x.txt", "x", kOld);
  tree.WriteFile("B/y.txt", "y", kOld);
  options.direction = Direction::kBoth;
  options.dry_run = true;

  const std::optional<RunResult> dry = Run();

  ASSERT_TRUE(dry.has_value());
  EXPECT_EQ(ui.lines, (Lines{Line("[New file] ", "B/x.txt"), Line("[New file] ", "A/y.txt")}));
  // Nothing is really copied, so the backward pass finds only y.txt in B and the two passes view
  // one file each. The real run below views three, because x.txt is in B by then.
  EXPECT_EQ(dry->tally.files_viewed, 2);
  EXPECT_EQ(tree.List(), (Lines{"A/", "A/x.txt", "B/", "B/y.txt", "Saved/"}));

  options.dry_run = false;
  RecordingUi real_ui;
  const std::optional<RunResult> real = RunSync(options, real_ui, clock, fs::TransferData);

  ASSERT_TRUE(real.has_value());
  EXPECT_EQ(real_ui.lines, ui.lines);
  EXPECT_EQ(real->tally.files_viewed, 3);
}

// The backward pass meets the forward pass's pair again, source and target
// swapped: the answer given holds, and a dry run lists the pair once.
TEST_F(SyncRunTest, InBothDirectionsAPairOfFilesIsAskedAboutOnce) {
  struct Row {
    const char* name;
    bool dry_run;
    bool answer;
    Lines asked;    // relative to the tree
    Lines skipped;  // relative to the tree
    Lines lines;    // relative to the tree after the tag
    int32_t actions;
    std::string a_after;
  };
  // The file in B is newer, so after a Yes the forward pass leaves it alone and the backward pass
  // replaces the one in A under the same answer. After a No the skip is shown once, although both
  // passes view the pair.
  const Row rows[] = {
      {"Yes", false, true, {"A/f.txt"}, {}, {"[Replaced] A/f.txt"}, 1, "short"},
      {"No", false, false, {"A/f.txt"}, {"A/f.txt"}, {}, 0, "longer"},
      {"dry run", true, true, {}, {}, {"[Would ask] B/f.txt"}, 0, "longer"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempTree rows_tree;
    RecordingUi rows_ui;
    rows_ui.answer_select_by_time = row.answer;
    rows_tree.WriteFile("A/f.txt", "longer", kOld);
    rows_tree.WriteFile("B/f.txt", "short", kNew);
    options.root_a = rows_tree.Path("A");
    options.root_b = rows_tree.Path("B");
    options.direction = Direction::kBoth;
    options.compare = CompareMethod::kSize;
    options.dry_run = row.dry_run;
    const auto paths = [&](const Lines& relative) {
      Lines absolute;
      for (const std::string& path : relative) {
        // An outcome line has its path after the tag, so the tree's folder must go between the
        // two. For "[Replaced] A/f.txt" the bracket and space are found at 9, start becomes 11,
        // and what follows is made absolute. A bare path starts at 0.
        const size_t start = path.starts_with("[") ? path.find("] ") + 2 : 0;
        absolute.push_back(path.substr(0, start) + rows_tree.Path(path.substr(start)));
      }
      return absolute;
    };

    const std::optional<RunResult> result = RunSync(options, rows_ui, clock, fs::TransferData);

    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(rows_ui.confirm_questions, paths(row.asked));
    EXPECT_EQ(rows_ui.skipped_files, paths(row.skipped));
    EXPECT_EQ(rows_ui.lines, paths(row.lines));
    EXPECT_EQ(result->tally.files_viewed, 2);
    EXPECT_EQ(result->tally.actions, row.actions);
    EXPECT_EQ(result->tally.failed, 0);
    EXPECT_EQ(rows_tree.ReadFile("A/f.txt"), row.a_after);
    EXPECT_EQ(rows_tree.ReadFile("B/f.txt"), "short");
  }
}

// Sets the stop flag as the window's Stop or a signal would: once a number
// of lines is added, or once a copy has moved a number of bytes.
class StoppingUi : public RecordingUi {
 public:
  StopFlag stop{false};
  // Zero means that lines never stop the run, since the count is at least one when it is compared.
  // Zero in stop_after_bytes likewise switches off stopping by bytes.
  size_t stop_after_lines = 0;
  uint64_t stop_after_bytes = 0;
  std::vector<uint64_t> copied;  // each CopyProgress
  uint64_t total = 0;

  void AddOutcomeLine(const std::string& line) override {
    RecordingUi::AddOutcomeLine(line);
    if (lines.size() == stop_after_lines) stop = true;
  }
  void CopyProgress(uint64_t done, uint64_t length) override {
    copied.push_back(done);
    total = length;
    if (stop_after_bytes > 0 && done >= stop_after_bytes) stop = true;
  }
};

class StopTest : public SyncRunTest {
 protected:
  // The same flag goes to two places: the transfer function watches it within a copy, and RunSync
  // watches it between files. Passing it to just one of them would leave the other kind of stop
  // untested.
  std::optional<RunResult> RunStoppable() {
    return RunSync(options, stopping, clock, StoppableTransfer(stopping.stop, stopping),
                   &stopping.stop);
  }
  StoppingUi stopping;
};

TEST_F(StopTest, StopEndsTheRunBeforeTheNextFile) {
  options.folders = {{"/", true}, {"/d1", true}, {"/d2", true}};
  for (const char* file : {"A/a.txt", "A/d1/b.txt", "A/d2/c.txt"}) tree.WriteFile(file, "x");
  // The flag goes up while the line for a.txt is being added, so that file is complete and
  // counted. The next folder must not even be created in B.
  stopping.stop_after_lines = 1;

  const std::optional<RunResult> result = RunStoppable();

  ASSERT_TRUE(result);
  EXPECT_EQ(stopping.lines, Lines{Line("[New file] ", "B/a.txt")});
  EXPECT_TRUE(result->tally.stopped);
  EXPECT_EQ(result->tally.files_viewed, 1);
  EXPECT_TRUE(result->status_line.ends_with(" Files: 1/1 Stopped ")) << result->status_line;
  EXPECT_FALSE(tree.Exists("B/d1"));
}

TEST_F(StopTest, StopWithinACopyAbandonsItAndKeepsTheOldTarget) {
  const std::string content = testing::PatternBytes(24 << 20, 7);
  tree.WriteFile("A/big.bin", content, kNew);
  tree.WriteFile("B/big.bin", "old", kOld);
  // The first progress report already raises the flag. With 24 MiB to copy, the last reported
  // count must stay below the full length, which shows that the copy ended early.
  stopping.stop_after_bytes = 1;

  const std::optional<RunResult> result = RunStoppable();

  ASSERT_TRUE(result);
  EXPECT_TRUE(result->tally.stopped);
  EXPECT_EQ(stopping.lines, Lines{Line("[Stopped] ", "B/big.bin")});
  EXPECT_EQ(result->tally.failed, 0);
  // An abandoned copy counts neither as a failure nor as an action; the stopped flag and the
  // [Stopped] line are what tell of it. The folder listing below also checks that no partly
  // written file is left beside the old target.
  EXPECT_EQ(result->tally.actions, 0);
  EXPECT_EQ(tree.ReadFile("B/big.bin"), "old");
  EXPECT_EQ(testing::NamesIn(tree.Path("B")), Lines{"big.bin"});
  ASSERT_FALSE(stopping.copied.empty());
  EXPECT_LT(stopping.copied.back(), content.size());
}

TEST_F(StopTest, CopyReportsItsBytesInChunksUpToTheTotal) {
  const std::string content = testing::PatternBytes(12 << 20, 8);
  tree.WriteFile("A/big.bin", content);

  const std::optional<RunResult> result = RunStoppable();

  ASSERT_TRUE(result);
  EXPECT_FALSE(result->tally.stopped);
  EXPECT_EQ(tree.ReadFile("B/big.bin"), content);
  EXPECT_EQ(stopping.total, content.size());
  // For 12 MiB, at least three reports are required, so progress cannot arrive as one jump at the
  // end. The last report must equal the total, or a display would stop short of completion.
  ASSERT_GE(stopping.copied.size(), 3u);
  EXPECT_EQ(stopping.copied.back(), content.size());
}

// Records every line, question and box of a run in one sequence, with the
// drive's and the tree's own folders left out of the paths.
class SequenceUi : public SyncUi {
 public:
  SequenceUi(std::string drive, std::string tree)
      : drive_(std::move(drive)), tree_(std::move(tree)) {}

  bool ConfirmSelectByModifiedTime(const DifferingFiles& files) override {
    Add("asked " + files.source_path);
    return true;
  }
  void ShowSkippingFile(const std::string& source_file) override { Add("skipped " + source_file); }
  void ShowFolderCreationFailed(const std::string& folder) override { Add("no folder " + folder); }
  void ShowShortNameError(const std::string& path) override { Add("no short name " + path); }
  void AddOutcomeLine(const std::string& line) override { Add(line); }

  Lines seen;

 private:
  void Add(std::string text) {
    // Cuts out each occurrence of both roots, so that sequences from different runs can be
    // compared as text. Neither root may be empty: an empty string is found at position 0 again
    // and again, and the loop would not end.
    for (const std::string& root : {drive_, tree_}) {
      for (size_t at = text.find(root); at != std::string::npos; at = text.find(root)) {
        text.erase(at, root.size());
      }
    }
    seen.push_back(std::move(text));
  }

  std::string drive_;
  std::string tree_;
};

// New files copied several at once into an exFAT drive, among files that need
// a question, a copy aside, a failed copy, names that the drive takes for one,
// and names beyond ASCII: the user sees what copies in turn show, in the same
// order, and the disk ends the same.
TEST_F(SyncRunTest, CopiesAtOnceShowAndLeaveWhatCopiesInTurnDo) {
  testing::MountedFs drive(testing::FsKind::kExfat);
  if (!drive.skip_reason().empty()) GTEST_SKIP() << drive.skip_reason();
  const std::string target = drive.root() + "/B";
  // Written by a run of its own: FUSE drivers of FAT-like file systems stamp
  // a file written from outside when they get round to it.
  for (const std::string folder : {"Old", "Old/sub"}) {
    tree.WriteFile(folder + "/differs.doc", "short", kOld);
    tree.WriteFile(folder + "/same.doc", "same size", kOld);
  }
  // Rebuilds the target from nothing before each compared run, so both start from the same disk.
  // The four lines are differs.doc and same.doc in two folders. The ASSERT macros return from this
  // lambda alone, not from the test around it.
  const auto write_target = [&] {
    std::filesystem::remove_all(target);
    RunOptions old = options;
    old.root_a = tree.Path("Old");
    old.root_b = target;
    old.folders = {{"/", true}, {"/sub", true}};
    RecordingUi old_ui;
    ASSERT_TRUE(RunSync(old, old_ui, clock, fs::TransferData).has_value());
    ASSERT_EQ(old_ui.lines.size(), 4u);
    std::filesystem::create_directory(target + "/pair");
  };
  for (const std::string folder : {"A", "A/sub"}) {
    for (int index = 0; index < 40; ++index) {
      tree.WriteFile(folder + "/new" + std::to_string(index) + ".txt", std::to_string(index), kOld);
    }
    tree.WriteFile(folder + "/Report.txt", "first", kOld);
    tree.WriteFile(folder + "/REPORT.txt", "second", kNew);
    tree.WriteFile(folder + "/\xc3\xa9t\xc3\xa9.txt", "summertime", kOld);
    tree.WriteFile(folder + "/fails.txt", "failing", kOld);
    tree.WriteFile(folder + "/differs.doc", "longer than before", kNew);
    // Nine bytes, like the old content, so comparing by size passes over it despite the newer
    // time. It must stay out of the copying, because the transfer below recognizes the pair by
    // lengths 8 and 9.
    tree.WriteFile(folder + "/same.doc", "same SIZE", kNew);
  }
  // Alone in their folder, so that the pair comes one after the other.
  tree.WriteFile("A/pair/Report.txt", "pair one", kOld);
  tree.WriteFile("A/pair/REPORT.txt", "pair two!", kNew);
  options.root_b = target;
  options.folders = {{"/", true}, {"/sub", true}, {"/pair", true}};
  options.compare = CompareMethod::kSize;
  options.save_replaced = true;
  // Seven bytes fail.
  const fs::TransferFn transfer = [](fs::ReadableFile& in, fs::TemporaryFile& out,
                                     uint64_t length) {
    return length == 7 ? EIO : fs::TransferData(in, out, length);
  };

  std::vector<Lines> seen;
  std::vector<testing::TreeSnapshot> ends;
  for (const size_t at_once : {size_t{1}, size_t{4}}) {
    SCOPED_TRACE(at_once);
    // Leftovers from the first run would occupy the names of saved copies. With the clock pinned,
    // the second run would then have to choose other suffixes and its lines would differ.
    std::filesystem::remove_all(tree.Path("Saved"));
    tree.MakeFolder("Saved");
    write_target();
    options.copies_at_once = at_once;
    SequenceUi sequence(drive.root(), tree.root());
    // The pair's first copy takes its time, so that the second name would win
    // a race for the name that the drive takes both for.
    std::atomic<bool> pair_started = false;
    const std::optional<RunResult> result =
        RunSync(options, sequence, clock,
                [&](fs::ReadableFile& in, fs::TemporaryFile& out, uint64_t length) {
                  if ((length == 8 || length == 9) && !pair_started.exchange(true)) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                  }
                  return transfer(in, out, length);
                });
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->tally.failed, 2);
    seen.push_back(sequence.seen);
    // Folders were made anew for each run: their times differ.
    testing::TreeSnapshot files = testing::SnapshotTree(tree.root());
    files.merge(testing::SnapshotTree(drive.root()));
    std::erase_if(files, [](const auto& entry) { return entry.second.starts_with("folder"); });
    ends.push_back(std::move(files));
  }
  // The first element comes from one copy at a time and the second from four. Questions and lines
  // sit in one sequence, so their order relative to each other is compared as well as their
  // content.
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(ends[0], ends[1]);
  // Per folder: the new files, the pair of names that the drive takes for
  // one (a copy, then a question about the earlier one), the name beyond
  // ASCII, the failed copy, and a question, a copy aside and a replacement.
  EXPECT_EQ(seen[0].size(), 2u * (40 + 2 + 1 + 1 + 3) + 2u);
}

}  // namespace
}  // namespace tandemark
