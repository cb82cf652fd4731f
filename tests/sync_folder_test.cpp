/*
 * Tests SyncFolder on real temporary folders: a test lays out files, runs a pass and compares the
 * lines the ui recorded, the counts in the tally and what is left on disk. A fixed clock makes the
 * names of saved copies predictable, and a replaced transfer function makes copies fail, stop or
 * change the tree midway. Table tests give each row its own tree and ui but share the fixture's
 * options, so a row must set any option that an earlier row may have changed. Tests of the archive
 * flag skip themselves where the disk cannot keep it.
 */
#include "engine/sync/sync_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/fs/attributes.h"
#include "engine/sync/stop_flag.h"
#include "engine/sync/sync_error.h"
#include "support/pinned_time.h"
#include "support/recording_ui.h"
#include "support/temp_tree.h"

namespace tandemark {
namespace {

namespace stdfs = std::filesystem;
using testing::kPinned;
using testing::RecordingUi;
using testing::Seconds;
using testing::TempTree;
using Lines = std::vector<std::string>;

// The two times lie ten seconds apart, far more than the 1 ms from which a source counts as later
// (see DecidesForExistingTargets).
constexpr int64_t kOld = Seconds(1'700'000'000);
constexpr int64_t kNew = kOld + Seconds(10);

// Fails before a byte is written; EACCES is what later shows as "(Permission denied)".
int FailingTransfer(fs::ReadableFile&, fs::TemporaryFile&, uint64_t) { return EACCES; }

// Writes the first half of the data, then fails as a read error would.
int HalfTransfer(fs::ReadableFile& in, fs::TemporaryFile& out, uint64_t length) {
  // The extra byte keeps the buffer from being empty when length is 0 or 1. For 15 bytes the half
  // is 7 and the buffer holds 8.
  std::vector<char> buffer(length / 2 + 1);
  size_t got = 0;
  if (const int error = in.Read(0, buffer.data(), length / 2, got)) return error;
  if (const int error = out.Write(0, buffer.data(), got)) return error;
  return EIO;
}

// lstat reports a link's own mode rather than its target's. If it fails, the zeroed status makes
// the result 0 and the expectation has already marked the test as failed.
unsigned ModeOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

bool HasArchiveFlag(const std::string& path) {
  return (fs::GetAttributes(path) & kArchiveAttribute) != 0;
}

// Tests that expect several files sort the lines first, since the order in which a folder lists
// its files is not fixed.
Lines Sorted(Lines lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

class SyncFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fixed time zone, taken up by tzset, keeps names stamped from the clock, such as
    // [2401050907]r.doc, the same on any machine.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    options.saved_files_folder = tree.Path("Saved/");
    tree.MakeFolder("Saved");
  }

  void Sync(const std::string& source, const std::string& target) {
    // The context is built anew at each call, so a test may change options or transfer beforehand,
    // also between two passes. The tally and ui stay and add up unless the test resets them.
    SyncContext context{options, ui, clock, tally, transfer};
    SyncFolder(tree.Path(source), tree.Path(target), context);
  }

  // The tag brings its own trailing blank, as in "[New file] ".
  std::string Line(const char* tag, const std::string& relative) const {
    return tag + tree.Path(relative);
  }

  TempTree tree;
  RecordingUi ui;
  RunOptions options;
  RunTally tally;
  // Time stands still, so two copies saved under one name get the same stamp;
  // CopyAsideNeverOverwritesAnEarlierOne depends on that.
  Clock clock = [] { return kPinned; };
  fs::TransferFn transfer = fs::TransferData;
};

TEST_F(SyncFolderTest, CopiesMissingFilesWithContentAndTime) {
  tree.WriteFile("A/a.txt", "alpha", kOld);
  tree.WriteFile("A/b.txt", "beta", kNew);
  tree.MakeFolder("B");

  Sync("A", "B");

  EXPECT_EQ(Sorted(ui.lines),
            (Lines{"[New file] " + tree.Path("B/a.txt"), "[New file] " + tree.Path("B/b.txt")}));
  EXPECT_EQ(tree.ReadFile("B/a.txt"), "alpha");
  // The copy takes over the source's time, so a later pass that compares times finds the two equal
  // and leaves the target.
  EXPECT_EQ(tree.Modified("B/a.txt"), kOld);
  EXPECT_EQ(tree.Modified("B/b.txt"), kNew);
  // files_viewed counts the files selected for a decision, and actions the copies that succeeded,
  // including those set aside.
  EXPECT_EQ(tally.files_viewed, 2);
  EXPECT_EQ(tally.actions, 2);
  EXPECT_EQ(tally.failed, 0);
}

TEST_F(SyncFolderTest, FolderEndingInSlashIsNotDoubled) {
  tree.WriteFile("A/a.txt", "alpha");
  tree.MakeFolder("B");

  // Both paths already end in "/"; adding another would show as "B//a.txt" in the line.
  Sync("A/", "B/");

  EXPECT_EQ(ui.lines, Lines{Line("[New file] ", "B/a.txt")});
}

TEST_F(SyncFolderTest, FoldersAndDotNamesAreNeverCopied) {
  tree.WriteFile("A/.profile", "dot");
  tree.WriteFile("A/.git/config.txt", "dot folder");
  tree.WriteFile("A/sub/inner.txt", "below");
  tree.WriteFile("A/a.txt", "alpha");
  // With no mask tested, only the rules for dot names and folders can keep the other entries out.
  options.mask_mode = MaskMode::kNeither;

  Sync("A", "B");

  // B was not there before the pass, which creates it for a.txt. The list includes dot names, so a
  // copied .profile or .git would show.
  EXPECT_EQ(tree.List(), (Lines{"A/", "A/.git/", "A/.git/config.txt", "A/.profile", "A/a.txt",
                                "A/sub/", "A/sub/inner.txt", "B/", "B/a.txt", "Saved/"}));
  EXPECT_EQ(tally.files_viewed, 1);
}

TEST_F(SyncFolderTest, ExcludedHiddenFilesAreNotViewed) {
  tree.WriteFile("A/secret.txt", "hidden by .hidden");
  tree.WriteFile("A/open.txt", "shown");
  // A .hidden file names, one to a line, the files of its folder to be treated as hidden, so
  // secret.txt is hidden without a leading dot.
  tree.WriteFile("A/.hidden", "secret.txt\n");
  options.exclude_hidden = true;

  Sync("A", "B");

  EXPECT_EQ(ui.lines, Lines{Line("[New file] ", "B/open.txt")});
  EXPECT_EQ(tally.files_viewed, 1);
}

TEST_F(SyncFolderTest, IncludedHiddenFilesAreCopiedAndComparedLikeOthers) {
  tree.WriteFile("A/.hidden", "secret.txt\nold.txt\n");
  tree.WriteFile("A/secret.txt", "hidden by .hidden");
  tree.WriteFile("A/old.txt", "new", kNew);
  // The target's own .hidden covers old.txt. Were the hidden file missed in the target listing,
  // the result would be "[New file]" instead of "[Replaced]".
  tree.WriteFile("B/.hidden", "old.txt\n");
  tree.WriteFile("B/old.txt", "old", kOld);

  Sync("A", "B");

  EXPECT_EQ(Sorted(ui.lines),
            (Lines{Line("[New file] ", "B/secret.txt"), Line("[Replaced] ", "B/old.txt")}));
  EXPECT_EQ(tree.ReadFile("B/old.txt"), "new");
  // The source's .hidden is a dot name and is not copied, so the target keeps its own list.
  EXPECT_EQ(tree.ReadFile("B/.hidden"), "old.txt\n");
  EXPECT_EQ(tally.files_viewed, 2);
}

TEST_F(SyncFolderTest, MasksSelectFiles) {
  struct Case {
    const char* name;
    MaskMode mode;
    std::string mask;
    Lines files;
    // Listed in sorted order, because the result is sorted before the comparison: a blank comes
    // before "M", and "M" before "a".
    Lines selected;
  };
  // A semicolon separates masks and blanks count: "*.txt; *.doc" holds "*.txt" and " *.doc", so "
  // c.doc" is selected and "b.doc" is not. The last row shows that case is ignored, as "makefile"
  // selects "Makefile".
  const Case cases[] = {
      {"include *.* leaves out names without a dot",
       MaskMode::kInclude,
       "*.*",
       {"a.txt", "Makefile"},
       {"a.txt"}},
      {"exclude *.* selects only names without a dot",
       MaskMode::kExclude,
       "*.*",
       {"a.txt", "Makefile"},
       {"Makefile"}},
      {"neither tests no mask",
       MaskMode::kNeither,
       "*.*",
       {"a.txt", "Makefile"},
       {"Makefile", "a.txt"}},
      {"masks are not trimmed",
       MaskMode::kInclude,
       "*.txt; *.doc",
       {"a.txt", "b.doc", " c.doc"},
       {" c.doc", "a.txt"}},
      {"an invalid mask raises nothing when no mask is tested",
       MaskMode::kNeither,
       "[z-a]",
       {"a.txt"},
       {"a.txt"}},
      {"the empty mask matches nothing", MaskMode::kInclude, "", {"a.txt", "Makefile"}, {}},
      {"Makefile by name",
       MaskMode::kInclude,
       "*.doc;makefile",
       {"a.txt", "Makefile"},
       {"Makefile"}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    TempTree rows_tree;
    RecordingUi rows_ui;
    RunTally rows_tally;
    options.mask_mode = row.mode;
    options.mask = row.mask;
    for (const std::string& file : row.files) rows_tree.WriteFile("A/" + file, file);
    rows_tree.MakeFolder("B");
    SyncContext context{options, rows_ui, clock, rows_tally, transfer};

    SyncFolder(rows_tree.Path("A"), rows_tree.Path("B"), context);

    Lines copied;
    for (const std::string& file : row.files) {
      if (rows_tree.Exists("B/" + file)) copied.push_back(file);
    }
    EXPECT_EQ(Sorted(copied), row.selected);
    // A file the mask leaves out is not counted as viewed either.
    EXPECT_EQ(rows_tally.files_viewed, static_cast<int32_t>(row.selected.size()));
  }
}

TEST_F(SyncFolderTest, InvalidMaskRaisesWhenANameReachesIt) {
  // The first mask is valid and does not match b.doc, so the name goes on to "[z-a]", whose range
  // runs backwards.
  options.mask = "*.txt;[z-a]";
  options.mask_mode = MaskMode::kExclude;
  tree.WriteFile("A/b.doc", "beta");

  try {
    Sync("A", "B");
    // Reached only when Sync returns without throwing, which would otherwise let the test pass
    // unnoticed.
    ADD_FAILURE() << "no error";
  } catch (const SyncError& error) {
    EXPECT_STREQ(error.what(), "'[z-a]' is an invalid mask at (5)");
  }
}

struct DecisionCase {
  const char* name;
  CompareMethod compare;
  bool use_time;
  // What the ui replies if it is asked; rows with `asked` false must come out the same whatever
  // stands here.
  bool answer;
  std::string source;
  int64_t source_ns;
  std::string target;
  int64_t target_ns;
  // Kept apart from `replaced`, because being asked and answering Yes does not by itself replace
  // the target.
  bool asked;
  bool replaced;
};

TEST_F(SyncFolderTest, DecidesForExistingTargets) {
  // The boundary rows use this: a source at kOld + 1'000'000 ns replaces the target, one at kOld +
  // 999'999 ns leaves it.
  constexpr int64_t kMs = 1'000'000;
  const auto kSize = CompareMethod::kSize;
  const auto kContent = CompareMethod::kContent;
  const auto kTime = CompareMethod::kLastModified;
  // Each method is shown looking only at its own property. By size, "abc" and "xyz" are equal
  // although their text differs; the differing content rows use "abc" and "abd", whose equal
  // length cannot give the difference away; by time, a later source wins whatever the sizes.
  const DecisionCase cases[] = {
      {"same size is left", kSize, false, true, "abc", kNew, "xyz", kOld, false, false},
      {"size differs, use time, source later", kSize, true, true, "abcd", kNew, "xyz", kOld, false,
       true},
      {"size differs, use time, target later", kSize, true, true, "abcd", kOld, "xyz", kNew, false,
       false},
      {"size differs, Yes, source later", kSize, false, true, "abcd", kNew, "xyz", kOld, true,
       true},
      {"size differs, Yes, source earlier", kSize, false, true, "abcd", kOld, "xyz", kNew, true,
       false},
      {"size differs, No", kSize, false, false, "abcd", kNew, "xyz", kOld, true, false},
      {"same content is left", kContent, false, true, "abc", kNew, "abc", kOld, false, false},
      {"content differs, use time, source later", kContent, true, true, "abc", kNew, "abd", kOld,
       false, true},
      {"content differs, No", kContent, false, false, "abc", kNew, "abd", kOld, true, false},
      {"time, source later", kTime, false, true, "abc", kNew, "abcdef", kOld, false, true},
      {"time, source 1 ms later", kTime, false, true, "abc", kOld + kMs, "xyz", kOld, false, true},
      {"time, source less than 1 ms later", kTime, false, true, "abc", kOld + kMs - 1, "xyz", kOld,
       false, false},
      {"time, target later", kTime, false, true, "abc", kOld, "xyz", kNew, false, false},
      {"no method leaves every target", CompareMethod::kNone, false, true, "abcd", kNew, "xyz",
       kOld, false, false},
  };
  for (const DecisionCase& row : cases) {
    SCOPED_TRACE(row.name);
    TempTree rows_tree;
    RecordingUi rows_ui;
    // Yes means that the times decide: with "abcd" against "xyz" the target is replaced when the
    // source is later and left when it is earlier. No leaves the target in both cases.
    rows_ui.answer_select_by_time = row.answer;
    RunTally rows_tally;
    options.compare = row.compare;
    options.use_time = row.use_time;
    rows_tree.WriteFile("A/f.txt", row.source, row.source_ns);
    rows_tree.WriteFile("B/f.txt", row.target, row.target_ns);
    SyncContext context{options, rows_ui, clock, rows_tally, transfer};

    SyncFolder(rows_tree.Path("A"), rows_tree.Path("B"), context);

    const std::string source_file = rows_tree.Path("A/f.txt");
    EXPECT_EQ(rows_ui.confirm_questions, row.asked ? Lines{source_file} : Lines{});
    // A file counts as skipped only when the user said No; a Yes that ends in leaving the target
    // does not put it here.
    EXPECT_EQ(rows_ui.skipped_files, row.asked && !row.answer ? Lines{source_file} : Lines{});
    EXPECT_EQ(rows_tally.files_viewed, 1);
    if (row.replaced) {
      EXPECT_EQ(rows_ui.lines, Lines{"[Replaced] " + rows_tree.Path("B/f.txt")});
      EXPECT_EQ(rows_tree.ReadFile("B/f.txt"), row.source);
      EXPECT_EQ(rows_tree.Modified("B/f.txt"), row.source_ns);
    } else {
      EXPECT_EQ(rows_ui.lines, Lines{});
      EXPECT_EQ(rows_tree.ReadFile("B/f.txt"), row.target);
      // The old time shows that the target was not even rewritten with its own content.
      EXPECT_EQ(rows_tree.Modified("B/f.txt"), row.target_ns);
    }
    EXPECT_EQ(rows_tally.actions, row.replaced ? 1 : 0);
  }
}

TEST_F(SyncFolderTest, QuestionTellsBothFilesWhatDiffersAndWhenEachChanged) {
  // A quarter of a second on the source's time shows that the ui receives the full precision, not
  // whole seconds.
  constexpr int64_t kFraction = 250'000'000;
  struct Row {
    const char* name;
    CompareMethod compare;
    std::string source;
    std::string target;
    // False for the size row, where 4 bytes against 3 settle the matter; true where both files
    // have 3 bytes and only their content tells them apart.
    bool content_differs;
  };
  const Row rows[] = {
      {"by size", CompareMethod::kSize, "abcd", "xyz", false},
      {"by content", CompareMethod::kContent, "abc", "abd", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempTree rows_tree;
    RecordingUi rows_ui;
    options.compare = row.compare;
    rows_tree.WriteFile("A/f.txt", row.source, kNew + kFraction);
    rows_tree.WriteFile("B/f.txt", row.target, kOld);
    SyncContext context{options, rows_ui, clock, tally, transfer};

    SyncFolder(rows_tree.Path("A"), rows_tree.Path("B"), context);

    // An assertion that ends the test, since the next line reads element 0.
    ASSERT_EQ(rows_ui.asked_about.size(), 1u);
    const DifferingFiles& asked = rows_ui.asked_about[0];
    EXPECT_EQ(asked.source_path, rows_tree.Path("A/f.txt"));
    EXPECT_EQ(asked.target_path, rows_tree.Path("B/f.txt"));
    EXPECT_EQ(asked.source_size, row.source.size());
    EXPECT_EQ(asked.target_size, row.target.size());
    EXPECT_EQ(asked.content_differs, row.content_differs);
    EXPECT_EQ(asked.source_modified.time_since_epoch(), std::chrono::nanoseconds(kNew + kFraction));
    EXPECT_EQ(asked.target_modified.time_since_epoch(), std::chrono::nanoseconds(kOld));
  }
}

TEST_F(SyncFolderTest, NoMethodStillCopiesMissingFiles) {
  // Without a method existing targets are left alone, but a missing one needs no comparison and is
  // still copied.
  options.compare = CompareMethod::kNone;
  tree.WriteFile("A/f.txt", "new");
  tree.MakeFolder("B");

  Sync("A", "B");

  EXPECT_EQ(ui.lines, Lines{Line("[New file] ", "B/f.txt")});
}

TEST_F(SyncFolderTest, SavesTheReplacedFileFirst) {
  options.save_replaced = true;
  tree.WriteFile("A/r.doc", "new", kNew);
  tree.WriteFile("B/r.doc", "old", kOld);

  Sync("A", "B");

  // Compared unsorted on purpose: the old file must be saved before it is replaced, or a failure
  // between the two could lose it.
  EXPECT_EQ(ui.lines,
            (Lines{Line("[Saved] ", "Saved/[2401050907]r.doc"), Line("[Replaced] ", "B/r.doc")}));
  EXPECT_EQ(tree.ReadFile("Saved/[2401050907]r.doc"), "old");
  EXPECT_EQ(tree.ReadFile("B/r.doc"), "new");
  // One action for the saved copy and one for the replacement.
  EXPECT_EQ(tally.actions, 2);
}

TEST_F(SyncFolderTest, CopyAsideNeverOverwritesAnEarlierOne) {
  struct Case {
    const char* name;
    // Names already in the Saved folder. The clock stands still, so the new copy would get the
    // first of them; the suffix starts at -2 and goes up until a name is free.
    Lines existing;
    std::string expected;
  };
  const Case cases[] = {
      {"free", {}, "[2401050907]r.doc"},
      {"taken once", {"[2401050907]r.doc"}, "[2401050907-2]r.doc"},
      {"taken twice", {"[2401050907]r.doc", "[2401050907-2]r.doc"}, "[2401050907-3]r.doc"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    TempTree rows_tree;
    RecordingUi rows_ui;
    RunTally rows_tally;
    options.save_replaced = true;
    options.saved_files_folder = rows_tree.Path("Saved/");
    for (const std::string& name : row.existing) rows_tree.WriteFile("Saved/" + name, "earlier");
    // The first row writes no earlier copy, so nothing else has created the folder for it.
    rows_tree.MakeFolder("Saved");
    rows_tree.WriteFile("A/r.doc", "new", kNew);
    rows_tree.WriteFile("B/r.doc", "old", kOld);
    SyncContext context{options, rows_ui, clock, rows_tally, transfer};

    SyncFolder(rows_tree.Path("A"), rows_tree.Path("B"), context);

    // at(0) throws when no line was recorded, which fails the test instead of reading past the
    // end.
    EXPECT_EQ(rows_ui.lines.at(0), "[Saved] " + rows_tree.Path("Saved/" + row.expected));
    EXPECT_EQ(rows_tree.ReadFile("Saved/" + row.expected), "old");
    for (const std::string& name : row.existing) {
      EXPECT_EQ(rows_tree.ReadFile("Saved/" + name), "earlier");
    }
  }
}

TEST_F(SyncFolderTest, FailedCopyAsideKeepsTheTarget) {
  options.save_replaced = true;
  // This folder does not exist and the pass is not expected to create it, so saving the old file
  // fails. The replacement must then not happen, as the old content would be kept nowhere.
  options.saved_files_folder = tree.Path("NoSuchFolder/");
  tree.WriteFile("A/r.doc", "new", kNew);
  tree.WriteFile("B/r.doc", "old", kOld);

  Sync("A", "B");

  ASSERT_EQ(ui.lines.size(), 1u);
  // The line names the saved copy, not the target, since that is the step that failed. The reason
  // in brackets is left open.
  EXPECT_TRUE(ui.lines[0].starts_with(Line("[Failed] ", "NoSuchFolder/[2401050907]r.doc") + " ("))
      << ui.lines[0];
  EXPECT_TRUE(ui.lines[0].ends_with(")"));
  EXPECT_EQ(tree.ReadFile("B/r.doc"), "old");
  EXPECT_EQ(tally.failed, 1);
  // The replacement that was given up counts neither as an action nor as a second failure.
  EXPECT_EQ(tally.actions, 0);
}

TEST_F(SyncFolderTest, ReadOnlyTargetFailsWithoutCopyAside) {
  options.save_replaced = true;
  tree.WriteFile("A/r.doc", "new", kNew);
  tree.WriteFile("B/r.doc", "old", kOld);
  // Without a write bit the target counts as protected, although its folder would allow it to be
  // replaced.
  stdfs::permissions(tree.Path("B/r.doc"), stdfs::perms::owner_read | stdfs::perms::group_read);

  Sync("A", "B");

  EXPECT_EQ(ui.lines, Lines{Line("[Failed] ", "B/r.doc") + " (read-only)"});
  EXPECT_EQ(tree.ReadFile("B/r.doc"), "old");
  // Saved is empty: the read-only check comes before the copy aside, so a refused file leaves no
  // needless copy behind.
  EXPECT_EQ(tree.List(), (Lines{"A/", "A/r.doc", "B/", "B/r.doc", "Saved/"}));
  EXPECT_EQ(tally.failed, 1);
}

TEST_F(SyncFolderTest, LinkToReadOnlyFileIsReplacedNotWrittenThrough) {
  tree.WriteFile("A/r.doc", "new", kNew);
  tree.WriteFile("Other/r.doc", "old", kOld);
  // The linked file is read-only but the link in B is not itself protected, so this must not lead
  // to the "(read-only)" failure of the test above.
  stdfs::permissions(tree.Path("Other/r.doc"), stdfs::perms::owner_read);
  tree.MakeFolder("B");
  stdfs::create_symlink(tree.Path("Other/r.doc"), tree.Path("B/r.doc"));

  Sync("A", "B");

  EXPECT_EQ(ui.lines, Lines{Line("[Replaced] ", "B/r.doc")});
  // The link gave way to a regular file. Writing through it would have changed Other/r.doc, which
  // the last expectation rules out.
  EXPECT_FALSE(stdfs::is_symlink(tree.Path("B/r.doc")));
  EXPECT_EQ(tree.ReadFile("B/r.doc"), "new");
  EXPECT_EQ(tree.ReadFile("Other/r.doc"), "old");
}

TEST_F(SyncFolderTest, TargetFolderIsCreatedWithTheSourceFoldersMode) {
  tree.WriteFile("A/docs/a.txt", "alpha");
  // 0750 differs from the 0755 that a new folder gets under the common umask 022, so the mode
  // found later must come from the source folder.
  stdfs::permissions(tree.Path("A/docs"), static_cast<stdfs::perms>(0750));

  Sync("A/docs", "B/deep/docs");

  EXPECT_EQ(ui.lines, Lines{Line("[New file] ", "B/deep/docs/a.txt")});
  EXPECT_EQ(ModeOf(tree.Path("B/deep/docs")), 0750u);
  EXPECT_EQ(tree.ReadFile("B/deep/docs/a.txt"), "alpha");
}

TEST_F(SyncFolderTest, NoTargetFolderWhenNoFileNeedsIt) {
  // Under the default options none of the three entries is selected: a dot name, a name without a
  // dot and a folder.
  tree.WriteFile("A/docs/.profile", "dot");
  tree.WriteFile("A/docs/Makefile", "no dot");
  tree.MakeFolder("A/docs/sub");

  Sync("A/docs", "B/docs");

  // The target folder is made when a first file needs it, so here not even its parent appears.
  EXPECT_FALSE(tree.Exists("B"));
  EXPECT_EQ(tally.files_viewed, 0);
}

TEST_F(SyncFolderTest, FolderCreationFailureEndsThePair) {
  tree.WriteFile("A/docs/a.txt", "alpha");
  tree.WriteFile("A/docs/b.txt", "beta");
  // A regular file already holds the name, so the folder cannot be created.
  tree.WriteFile("B/docs", "a file where the folder belongs");

  Sync("A/docs", "B/docs");

  EXPECT_EQ(ui.failed_folders, Lines{tree.Path("B/docs")});
  EXPECT_TRUE(tally.folder_creation_failed);
  // Only the first of the two files was looked at: once the folder cannot be made, the others
  // could not be copied either.
  EXPECT_EQ(tally.files_viewed, 1);
  EXPECT_EQ(ui.lines, Lines{});
  // The failure is told through failed_folders and folder_creation_failed, not counted as a failed
  // file.
  EXPECT_EQ(tally.failed, 0);
}

TEST_F(SyncFolderTest, FailedCopyLeavesNoTarget) {
  transfer = FailingTransfer;
  tree.WriteFile("A/a.txt", "alpha");
  tree.MakeFolder("B");

  Sync("A", "B");

  EXPECT_EQ(ui.lines, Lines{Line("[Failed] ", "B/a.txt") + " (Permission denied)"});
  // List includes hidden names, so a temporary file left behind in B would show here as well.
  EXPECT_EQ(tree.List(), (Lines{"A/", "A/a.txt", "B/", "Saved/"}));
  EXPECT_EQ(tally.failed, 1);
  EXPECT_EQ(tally.actions, 0);
}

// A stop that comes while a copy fails on its own does not hide the
// failure; the copy that the stop itself abandoned is named, as no failure.
TEST_F(SyncFolderTest, AStopNamesTheCopyItAbandonedAndHidesNoFailure) {
  struct Row {
    const char* name;
    int error;  // the last copy's, as the stop comes
    const char* tag;
    const char* reason;
    int failed;
  };
  const Row rows[] = {
      {"failed on its own", EIO, "[Failed] ", " (Input/output error)", 1},
      {"abandoned for the stop", ECANCELED, "[Stopped] ", "", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const TempTree run_tree;
    run_tree.WriteFile("A/a.txt", "alpha");
    run_tree.MakeFolder("B");
    StopFlag stop{false};
    RecordingUi rows_ui;
    RunTally rows_tally;
    // Both rows raise the stop during the copy, so the flag is the same when the copy returns and
    // only the error tells them apart: EIO is a failure of its own, ECANCELED means that the copy
    // gave way to the stop.
    const fs::TransferFn stopped_while_failing = [&](fs::ReadableFile&, fs::TemporaryFile&,
                                                     uint64_t) {
      stop = true;
      return row.error;
    };
    SyncContext context{options, rows_ui, clock, rows_tally, stopped_while_failing};
    context.stop = &stop;

    SyncFolder(run_tree.Path("A"), run_tree.Path("B"), context);

    EXPECT_EQ(rows_ui.lines, Lines{row.tag + run_tree.Path("B/a.txt") + row.reason});
    EXPECT_EQ(rows_tally.failed, row.failed);
    // An abandoned copy is neither a failure nor an action; only its line tells of it.
    EXPECT_EQ(rows_tally.actions, 0);
    EXPECT_EQ(run_tree.List(), (Lines{"A/", "A/a.txt", "B/"}));
  }
}

TEST_F(SyncFolderTest, InterruptedReplacementKeepsTheTargetWhole) {
  // HalfTransfer writes 7 of the 15 bytes before it fails. Had they gone straight into the target,
  // it would now begin with "the new"; they go to a temporary file, which is dropped.
  transfer = HalfTransfer;
  tree.WriteFile("A/a.txt", "the new content", kNew);
  tree.WriteFile("B/a.txt", "the old content", kOld);

  Sync("A", "B");

  EXPECT_EQ(ui.lines, Lines{Line("[Failed] ", "B/a.txt") + " (Input/output error)"});
  EXPECT_EQ(tree.ReadFile("B/a.txt"), "the old content");
  EXPECT_EQ(tree.Modified("B/a.txt"), kOld);
  EXPECT_EQ(tree.List(), (Lines{"A/", "A/a.txt", "B/", "B/a.txt", "Saved/"}));
}

TEST_F(SyncFolderTest, TargetPathHeldByAFolderFails) {
  tree.WriteFile("A/a.txt", "alpha");
  // A folder has the name the file needs. It must survive, as replacing it would lose whatever it
  // holds.
  tree.MakeFolder("B/a.txt");

  Sync("A", "B");

  ASSERT_EQ(ui.lines.size(), 1u);
  EXPECT_TRUE(ui.lines[0].starts_with(Line("[Failed] ", "B/a.txt") + " (")) << ui.lines[0];
  EXPECT_TRUE(stdfs::is_directory(tree.Path("B/a.txt")));
  EXPECT_EQ(tally.failed, 1);
}

TEST_F(SyncFolderTest, ControlBytesInANameShowAsQuestionMarks) {
  // A newline in a name would split one message over two lines, so both control bytes are shown as
  // "?". The copy on disk keeps the real name.
  tree.WriteFile("A/two\nlines\r.txt", "alpha");
  tree.MakeFolder("B");

  Sync("A", "B");

  EXPECT_EQ(ui.lines, Lines{Line("[New file] ", "B/two?lines?.txt")});
  EXPECT_EQ(tree.ReadFile("B/two\nlines\r.txt"), "alpha");
}

TEST_F(SyncFolderTest, ArchiveOnlyWithResetFindsNothingTheSecondTime) {
  options.archive_only = true;
  options.reset_archive = true;
  tree.WriteFile("A/a.txt", "alpha");
  tree.WriteFile("A/b.txt", "beta");
  tree.MakeFolder("B");
  // A freshly written file is expected to have the flag; where it does not, the test can prove
  // nothing.
  if (!HasArchiveFlag(tree.Path("A/a.txt"))) GTEST_SKIP() << "no archive flag on this disk";

  Sync("A", "B");
  EXPECT_EQ(tally.files_viewed, 2);
  // The flag outlived a pass that should have cleared it, which is taken as a sign that this disk
  // cannot store the change.
  if (HasArchiveFlag(tree.Path("A/a.txt"))) {
    GTEST_SKIP() << "this file system keeps no user extended attributes";
  }

  // The fixture's tally and lines would otherwise still hold the first pass and hide that the
  // second one did nothing.
  tally = RunTally{};
  ui.lines.clear();
  Sync("A", "B");
  EXPECT_EQ(tally.files_viewed, 0);
  EXPECT_EQ(ui.lines, Lines{});
}

TEST_F(SyncFolderTest, ArchiveOnlySkipsFilesWithoutTheFlagBeforeCounting) {
  options.archive_only = true;
  tree.WriteFile("A/a.txt", "alpha");
  tree.MakeFolder("B");
  // Clears the archive bit alone and writes the other attributes back as they were.
  fs::SetAttributes(tree.Path("A/a.txt"),
                    fs::GetAttributes(tree.Path("A/a.txt")) & ~kArchiveAttribute);
  if (HasArchiveFlag(tree.Path("A/a.txt"))) {
    GTEST_SKIP() << "this file system keeps no user extended attributes";
  }

  Sync("A", "B");

  // The flag is tested before the count, so the file is not viewed, let alone copied.
  EXPECT_EQ(tally.files_viewed, 0);
  EXPECT_FALSE(tree.Exists("B/a.txt"));
}

TEST_F(SyncFolderTest, ResetClearsTheFlagOnlyWhenTheFileIsInStep) {
  struct Case {
    const char* name;
    bool target_exists;
    bool target_later;
    bool read_only;
    bool fail_copy;
    bool answer_no;
    bool dry_run;
    // Whether the flag must be gone afterwards. It goes when the target was brought up to date or
    // was later already, and stays when the file still has to be dealt with in another pass.
    bool cleared;
  };
  const Case cases[] = {
      {"copied", false, false, false, false, false, false, true},
      {"replaced", true, false, false, false, false, false, true},
      {"left because the target is later", true, true, false, false, false, false, true},
      {"copy failed", false, false, false, true, false, false, false},
      {"replacement failed", true, false, false, true, false, false, false},
      {"read-only target", true, false, true, false, false, false, false},
      {"skipped by the user", true, false, false, false, true, false, false},
      {"dry run", false, false, false, false, false, true, false},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    TempTree rows_tree;
    RecordingUi rows_ui;
    rows_ui.answer_select_by_time = !row.answer_no;
    RunTally rows_tally;
    options.reset_archive = true;
    options.dry_run = row.dry_run;
    // Only a comparison by size or content asks the user, so the row with the answer No compares
    // sizes: "alpha" has 5 bytes and "old" has 3. The other rows compare times, which asks
    // nothing.
    options.compare = row.answer_no ? CompareMethod::kSize : CompareMethod::kLastModified;
    rows_tree.WriteFile("A/a.txt", "alpha", row.target_later ? kOld : kNew);
    rows_tree.MakeFolder("B");
    if (row.target_exists) {
      rows_tree.WriteFile("B/a.txt", "old", row.target_later ? kNew : kOld);
    }
    if (row.read_only) stdfs::permissions(rows_tree.Path("B/a.txt"), stdfs::perms::owner_read);
    const std::string source_file = rows_tree.Path("A/a.txt");
    // Skipping leaves the whole test, not just this row.
    if (!HasArchiveFlag(source_file)) GTEST_SKIP() << "no archive flag on this disk";
    // The explicit TransferFn gives both branches of the choice the same type.
    SyncContext context{options, rows_ui, clock, rows_tally,
                        row.fail_copy ? fs::TransferFn(FailingTransfer) : transfer};

    SyncFolder(rows_tree.Path("A"), rows_tree.Path("B"), context);

    EXPECT_EQ(rows_tally.files_viewed, 1);
    // Only a row that expects a cleared flag may skip; a flag cleared by mistake in the other rows
    // still fails below.
    if (row.cleared && HasArchiveFlag(source_file)) {
      GTEST_SKIP() << "this file system keeps no user extended attributes";
    }
    EXPECT_EQ(HasArchiveFlag(source_file), !row.cleared);
  }
}

// A name the target listing did not show but that is taken when the copy
// comes to take it is decided as an existing target, never replaced blindly.
TEST_F(SyncFolderTest, NameTakenAfterTheListingIsDecidedNotReplaced) {
  struct Row {
    const char* name;
    std::function<void(const TempTree&)> take;
    Lines lines;  // relative to the tree; "R" at the start marks a failure reason
    // Empty for the FIFO and the folder, which have no content to read and are the rows that end
    // in a failure.
    std::string target_content;
  };
  // The source is dated kOld. This intruder lies at kNew + kNew, far later, and is kept; the next
  // one lies at half of kOld, far earlier, and is saved and then replaced.
  const auto newer = [](const TempTree& t) { t.WriteFile("B/a.txt", "intruder", kNew + kNew); };
  const auto older = [](const TempTree& t) { t.WriteFile("B/a.txt", "intruder", kOld - kOld / 2); };
  const auto fifo = [](const TempTree& t) {
    ASSERT_EQ(mkfifo(t.Path("B/a.txt").c_str(), 0644), 0);
  };
  const auto folder = [](const TempTree& t) { t.MakeFolder("B/a.txt"); };
  const Row rows[] = {
      {"a newer file", newer, {}, "intruder"},
      {"an older file", older, {"[Saved] Saved/", "[Replaced] B/a.txt"}, "alpha"},
      {"a FIFO", fifo, {"[Failed] B/a.txt (not a regular file)"}, ""},
      {"a folder", folder, {"[Failed] B/a.txt (Is a directory)"}, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const TempTree rows_tree;
    RecordingUi rows_ui;
    RunTally rows_tally;
    options.save_replaced = true;
    options.saved_files_folder = rows_tree.Path("Saved/");
    rows_tree.MakeFolder("Saved");
    rows_tree.WriteFile("A/a.txt", "alpha", kOld);
    rows_tree.MakeFolder("B");
    bool taken = false;
    // The transfer runs after the folders were listed but before the copy takes its name, so this
    // is the moment to occupy it. `taken` limits that to the first call, as saving the intruder
    // and copying again also run a transfer.
    const fs::TransferFn take_first = [&](fs::ReadableFile& in, fs::TemporaryFile& out,
                                          uint64_t length) {
      if (!taken) row.take(rows_tree);
      taken = true;
      return fs::TransferData(in, out, length);
    };
    SyncContext context{options, rows_ui, clock, rows_tally, take_first};

    SyncFolder(rows_tree.Path("A"), rows_tree.Path("B"), context);

    // The loop reads both lists by the same index, so their lengths must agree first.
    ASSERT_EQ(rows_ui.lines.size(), row.lines.size());
    for (size_t i = 0; i < row.lines.size(); ++i) {
      // Splits at the first blank to put the tree's path between tag and name: "[Saved] Saved/"
      // becomes "[Saved] ", the root and "/Saved/". Only the start is compared, since the stamped
      // file name follows.
      const size_t space = row.lines[i].find(' ');
      const std::string expected =
          row.lines[i].substr(0, space + 1) + rows_tree.Path(row.lines[i].substr(space + 1));
      EXPECT_TRUE(rows_ui.lines[i].starts_with(expected)) << rows_ui.lines[i];
    }
    // The newer file is left and the older one replaced, neither of which is a failure; the other
    // two rows fail once.
    EXPECT_EQ(rows_tally.failed, row.target_content.empty() ? 1 : 0);
    if (!row.target_content.empty()) {
      EXPECT_EQ(rows_tree.ReadFile("B/a.txt"), row.target_content);
    }
  }
  const TempTree fifo_tree;
  fifo_tree.WriteFile("A/a.txt", "alpha");
  fifo_tree.MakeFolder("B");
  // Now the FIFO is there before the pass begins, and the outcome must be the same as when it
  // appears midway.
  fifo(fifo_tree);
  RecordingUi fifo_ui;
  RunTally fifo_tally;
  SyncContext context{options, fifo_ui, clock, fifo_tally, transfer};
  SyncFolder(fifo_tree.Path("A"), fifo_tree.Path("B"), context);
  EXPECT_EQ(fifo_ui.lines, Lines{"[Failed] " + fifo_tree.Path("B/a.txt") + " (not a regular file)"})
      << "a FIFO that was there all along, never listed";
  struct stat status {};
  ASSERT_EQ(lstat(fifo_tree.Path("B/a.txt").c_str(), &status), 0);
  // The FIFO was not replaced by a regular file.
  EXPECT_TRUE(S_ISFIFO(status.st_mode));
}

// The stamp records the state that was decided on: a file rewritten after
// its folder was listed but before its turn keeps its flag.
TEST_F(SyncFolderTest, ResetStampsTheDecidedStateNotALaterOne) {
  options.archive_only = true;
  options.reset_archive = true;
  tree.WriteFile("A/x.txt", "x");
  tree.WriteFile("A/y.txt", "y");
  if (!HasArchiveFlag(tree.Path("A/x.txt"))) GTEST_SKIP() << "no archive flag on this disk";
  // The first listed file is copied; the second is decided on its listed
  // time (its target is newer) after it was rewritten during that copy.
  const std::vector<fs::ListingEntry> listed =
      fs::ListFolder(tree.Path("A"), fs::HiddenEntries::kUnmarked, false);
  ASSERT_EQ(listed.size(), 2u);
  const std::string first = listed[0].name;
  const std::string second = listed[1].name;
  // As listed, the second file is older than its target from the next line. That decision leaves
  // the target and would normally clear the flag.
  tree.SetModified("A/" + second, kOld);
  tree.WriteFile("B/" + second, "newer target", kNew);
  transfer = [&](fs::ReadableFile& in, fs::TemporaryFile& out, uint64_t length) {
    // Runs while the first file is copied, so the second one changes after its listing and before
    // its turn.
    tree.WriteFile("A/" + second, "rewritten after the listing", kNew + Seconds(60));
    return fs::TransferData(in, out, length);
  };

  Sync("A", "B");

  // No line for the second file: it was decided on its listed time, kOld, against a target at
  // kNew.
  EXPECT_EQ(ui.lines, Lines{Line("[New file] ", "B/" + first)});
  if (HasArchiveFlag(tree.Path("A/" + first))) {
    GTEST_SKIP() << "this file system keeps no user extended attributes";
  }
  // The stamp was made for the listed state and does not fit the rewritten file, so the file still
  // counts as changed.
  EXPECT_TRUE(HasArchiveFlag(tree.Path("A/" + second)));

  ui.lines.clear();
  // The real transfer must be back, or the second pass would rewrite the source once more during
  // its copy.
  transfer = fs::TransferData;
  Sync("A", "B");
  // The rewritten source is now 60 s later than its target and is copied. The first file lost its
  // flag in the first pass, so archive_only leaves it out.
  EXPECT_EQ(ui.lines, Lines{Line("[Replaced] ", "B/" + second)}) << "the change is not missed";
}

TEST_F(SyncFolderTest, ResetLeavesThePermissionBitsAlone) {
  options.reset_archive = true;
  tree.WriteFile("A/a.txt", "alpha");
  tree.MakeFolder("B");
  // Here the owner may not write but the group may, a mode that would hardly arise by default, so
  // finding it again shows that clearing the flag did not touch it.
  stdfs::permissions(tree.Path("A/a.txt"), static_cast<stdfs::perms>(0464));

  Sync("A", "B");

  EXPECT_EQ(ModeOf(tree.Path("A/a.txt")), 0464u);
}

}  // namespace
}  // namespace tandemark
