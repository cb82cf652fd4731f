/*
 * Checks the text that a run's record adds to the activity log, and how outcome lines wait in an
 * OutcomeSpool until AppendRunRecord writes them. The fixture gives a test two real root folders,
 * a fixed finish time and a recording UI; a test adjusts options or tally, fills the spool,
 * appends, then reads the log back. Larger tests split the log into records again to show that
 * lines stay whole, in order and unmixed, also with two threads or a folder that takes no unnamed
 * files.
 */
#include "log/activity_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/fs/local/unique_fd.h"
#include "engine/sync/clock.h"
#include "support/mounted_fs.h"
#include "support/recording_ui.h"
#include "support/temp_tree.h"
#include "support/tree_snapshot.h"

namespace tandemark {
namespace {

using testing::RecordingUi;
using testing::TempTree;

// 2024-01-05 08:07:12.345 UTC.
const TimePoint kFinished = TimePoint(std::chrono::milliseconds(1'704'442'032'345));

// Holds what one record needs. Each test gets its own temporary tree, so logs do not carry over
// between tests.
class ActivityLogTest : public ::testing::Test {
 protected:
  // Comparison, direction and mask keep their RunOptions defaults, which the expected texts rely
  // on: "File last modified", "A >> B" and "*.*". The space in "backup stock" shows that a root
  // with a space is logged unquoted.
  ActivityLogTest() {
    tree_.MakeFolder("data");
    tree_.MakeFolder("backup stock");
    options_.root_a = tree_.Path("data");
    options_.root_b = tree_.Path("backup stock");
    options_.exclude_hidden = true;
    result_.finished_at = kFinished;
  }

  std::string LogPath() const { return tree_.Path("tandemark.log"); }
  std::string Log() const { return tree_.ReadFile("tandemark.log"); }
  void Append(bool timed = false) { AppendRunRecord(LogPath(), options_, result_, timed, *spool_); }
  // The lines of the record that Append() writes next.
  void Spool(const std::vector<std::string>& lines) {
    // A fresh spool replaces the previous one, so a second record in the same test does not start
    // with the first one's lines.
    spool_ = std::make_unique<OutcomeSpool>(LogPath(), ui_);
    for (const std::string& line : lines) spool_->AddOutcomeLine(line);
  }

  TempTree tree_;
  RunOptions options_;
  RunResult result_;
  RecordingUi ui_;
  // Must stay below `tree_` and `ui_`: members are initialised in order of declaration, and this
  // one uses both. It also means that tests without outcome lines can append at once.
  std::unique_ptr<OutcomeSpool> spool_ = std::make_unique<OutcomeSpool>(LogPath(), ui_);
};

TEST_F(ActivityLogTest, ARecordHasItsFivePartsWithCrLf) {
  // Three files viewed, one actioned, none failed; with no failures the first line has no
  // "Failed:" part.
  result_.tally = {3, 1, 0, false};
  Spool({"[New file] " + tree_.Path("backup stock/docs/a.txt")});
  Append();
  // Compares the whole log, so the space before the first line end and the blank line closing the
  // record are fixed too.
  EXPECT_EQ(Log(), "SYNCHRONISED: " + FormatLocalDateTime(kFinished) +
                       " using File last modified - Files viewed/actioned: 3/1 \r\n" +
                       tree_.Path("data") + " [A >> B] " + tree_.Path("backup stock") + "\r\n" +
                       "File mask:*.* Excl Hidden=True Archive only=False Reset flag=False "
                       "Timed operation=False\r\n" +
                       "[New file] " + tree_.Path("backup stock/docs/a.txt") + "\r\n" + "\r\n");
  EXPECT_TRUE(ui_.short_name_errors.empty());
}

TEST_F(ActivityLogTest, ARunThatChangedNothingStillWritesItsRecord) {
  Append();
  const std::string log = Log();
  // Compares from the options line to the end of the log: with nothing spooled, the closing blank
  // line follows directly.
  EXPECT_EQ(log.substr(log.find("File mask:")),
            "File mask:*.* Excl Hidden=True Archive only=False Reset flag=False "
            "Timed operation=False\r\n\r\n");
  EXPECT_NE(log.find("Files viewed/actioned: 0/0 \r\n"), std::string::npos);
}

TEST_F(ActivityLogTest, FailuresEndTheFirstLineAndAreListed) {
  result_.tally = {4, 1, 2, false};
  Spool(
      {"[Failed] /b/x (read-only)", "[New file] /b/y", "[Failed] /b/z (No space left on device)"});
  Append();
  const std::string log = Log();
  // The tally alone gives these numbers: 4 viewed, 1 actioned, 2 failed.
  EXPECT_NE(log.find(" - Files viewed/actioned: 4/1 Failed: 2 \r\n"), std::string::npos);
  // The search begins with the line end of the options line and ends with the blank line, so the
  // three outcomes must stand together in the order they were added.
  EXPECT_NE(log.find("\r\n[Failed] /b/x (read-only)\r\n[New file] /b/y\r\n"
                     "[Failed] /b/z (No space left on device)\r\n\r\n"),
            std::string::npos);
}

TEST_F(ActivityLogTest, CaptionsOfMethodDirectionAndOptions) {
  struct Row {
    const char* name;
    CompareMethod compare;
    Direction direction;
    std::string mask;
    bool exclude_hidden, archive, reset, timed;
    std::string method_caption;
    std::string direction_caption;
    std::string line3;
  };
  // The second mask has spaces inside and at both ends and must come out unchanged, which leaves
  // two spaces before "Excl". The third is empty and leaves one.
  const Row rows[] = {
      {"size", CompareMethod::kSize, Direction::kBToA, "*.txt", false, true, false, false,
       "File size", "A << B",
       "File mask:*.txt Excl Hidden=False Archive only=True Reset flag=False "
       "Timed operation=False"},
      {"content", CompareMethod::kContent, Direction::kBoth, " *.a ; b* ", true, false, true, true,
       "File content", "A <> B",
       "File mask: *.a ; b*  Excl Hidden=True Archive only=False Reset flag=True "
       "Timed operation=True"},
      {"nothing selected", CompareMethod::kNone, Direction::kNone, "", false, false, false, false,
       "(none)", "(none)",
       "File mask: Excl Hidden=False Archive only=False Reset flag=False Timed operation=False"},
  };
  for (const auto& row : rows) {
    // Without this, a search could find its text in the record of an earlier row.
    ClearLog(LogPath());
    options_.compare = row.compare;
    options_.direction = row.direction;
    options_.mask = row.mask;
    options_.exclude_hidden = row.exclude_hidden;
    options_.archive_only = row.archive;
    options_.reset_archive = row.reset;
    Append(row.timed);
    const std::string log = Log();
    EXPECT_NE(log.find(" using " + row.method_caption + " - "), std::string::npos) << row.name;
    EXPECT_NE(log.find(tree_.Path("data") + " [" + row.direction_caption + "] "), std::string::npos)
        << row.name;
    // The line ends on both sides make this a match of the whole options line, not of a part.
    EXPECT_NE(log.find("\r\n" + row.line3 + "\r\n"), std::string::npos) << row.name;
  }
}

TEST_F(ActivityLogTest, ARootWithoutShortFormIsReportedOnceAndLeftEmpty) {
  // This folder was never made, so no short form can be found for it.
  options_.root_b = tree_.Path("gone");
  Append();
  // Comparing the whole list shows that the path is reported once and that the existing root is
  // not reported.
  EXPECT_EQ(ui_.short_name_errors, std::vector<std::string>{tree_.Path("gone")});
  EXPECT_NE(Log().find("\r\n" + tree_.Path("data") + " [A >> B] \r\nFile mask:"),
            std::string::npos);

  // Log and reported errors both start afresh, while `root_b` still names the missing folder. Both
  // roots now fail, and A is reported before B.
  ClearLog(LogPath());
  ui_.short_name_errors.clear();
  options_.root_a = tree_.Path("also gone");
  Append();
  EXPECT_EQ(ui_.short_name_errors,
            (std::vector<std::string>{tree_.Path("also gone"), tree_.Path("gone")}));
  // With A left empty the line starts with the space before the bracket.
  EXPECT_NE(Log().find("\r\n [A >> B] \r\nFile mask:"), std::string::npos);
}

TEST_F(ActivityLogTest, ARemoteRootIsRecordedAsItsAddress) {
  // No such path exists locally, yet no short-name error may be raised: the address goes into the
  // log as given.
  options_.root_b = "sftp://anna@host:2222/srv/backup";
  Append();
  EXPECT_TRUE(ui_.short_name_errors.empty());
  EXPECT_NE(
      Log().find("\r\n" + tree_.Path("data") + " [A >> B] sftp://anna@host:2222/srv/backup\r\n"),
      std::string::npos);
}

TEST_F(ActivityLogTest, RecordsAreAppendedAfterWhatIsThere) {
  tree_.WriteFile("tandemark.log", "earlier\r\n");
  Spool({"[New file] /b/1"});
  Append();
  Spool({"[New file] /b/2"});
  Append(true);
  const std::string log = Log();
  // Searching backwards from position 0 can match only at the very start, so this tests the
  // prefix: the earlier text is kept and the record follows it directly.
  ASSERT_EQ(log.rfind("earlier\r\nSYNCHRONISED: ", 0), 0u);
  // Spans the border of the two records: the blank line closing the first, then the start of the
  // second.
  const size_t first = log.find("[New file] /b/1\r\n\r\nSYNCHRONISED: ");
  const size_t second = log.find("Timed operation=True\r\n[New file] /b/2\r\n\r\n");
  EXPECT_NE(first, std::string::npos);
  EXPECT_NE(second, std::string::npos);
  // The second match must end where the log ends, so nothing follows the last record.
  EXPECT_EQ(second + std::string("Timed operation=True\r\n[New file] /b/2\r\n\r\n").size(),
            log.size());
}

TEST_F(ActivityLogTest, WriteErrorsAreNotReported) {
  // A folder in the log's place makes opening it for writing fail; the calls below fail on a
  // missing parent folder instead.
  tree_.MakeFolder("tandemark.log");
  EXPECT_NO_THROW(Append());
  EXPECT_NO_THROW(
      AppendRunRecord(tree_.Path("missing/tandemark.log"), options_, result_, false, *spool_));
  EXPECT_NO_THROW(ClearLog(tree_.Path("missing/tandemark.log")));
  // The failed calls must neither create "missing" nor replace the folder standing in the log's
  // place.
  EXPECT_EQ(tree_.List(), (std::vector<std::string>{"backup stock/", "data/", "tandemark.log/"}));
}

TEST_F(ActivityLogTest, ClearLogLeavesAnEmptyFileThatLaterRunsAppendTo) {
  // Called before any log exists; the second call below clears one that holds a record.
  ClearLog(LogPath());
  EXPECT_EQ(Log(), "");
  Append();
  ASSERT_NE(Log(), "");
  ClearLog(LogPath());
  EXPECT_EQ(Log(), "");
  Append();
  EXPECT_EQ(Log().rfind("SYNCHRONISED: ", 0), 0u);
}

// Enough lines to fill the spool's buffer many times over.
std::vector<std::string> ManyLines(const std::string& tag) {
  std::vector<std::string> lines;
  // The index makes each line different, so a lost, repeated or swapped line breaks the
  // comparison.
  for (int index = 0; index < 30'000; ++index) {
    lines.push_back("[New file] /b/" + tag + "/" + std::to_string(index) + ".txt");
  }
  return lines;
}

// The outcome lines of each record in the log, in order.
std::vector<std::vector<std::string>> RecordLines(const std::string& log) {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> lines;
  // Splits at CR LF and steps over both bytes; text after the last line end is left out.
  for (size_t start = 0, end; (end = log.find("\r\n", start)) != std::string::npos;
       start = end + 2) {
    lines.push_back(log.substr(start, end - start));
  }
  for (size_t index = 0; index < lines.size(); ++index) {
    if (!lines[index].starts_with("SYNCHRONISED: ")) continue;
    records.emplace_back();
    for (index += 3; index < lines.size() && !lines[index].empty(); ++index) {
      records.back().push_back(lines[index]);
    }
  }
  return records;
}

TEST_F(ActivityLogTest, ManyLinesComeOutWholeAndInOrderAndLeaveNothingBehind) {
  const std::vector<std::string> lines = ManyLines("a");
  Spool(lines);
  Append();
  EXPECT_EQ(RecordLines(Log()), (std::vector<std::vector<std::string>>{lines}));
  // Listed while the spool still exists, so its waiting lines must not show up as a file beside
  // the log even then.
  EXPECT_EQ(tree_.List(), (std::vector<std::string>{"backup stock/", "data/", "tandemark.log"}));
}

TEST_F(ActivityLogTest, RecordsOfRunsEndingTogetherDoNotMix) {
  const std::vector<std::string> first = ManyLines("first");
  const std::vector<std::string> second = ManyLines("second");
  // Both spools serve the same log and are filled in turn before either record is written, so
  // their waiting lines must be kept apart.
  OutcomeSpool first_spool(LogPath(), ui_);
  OutcomeSpool second_spool(LogPath(), ui_);
  for (const std::string& line : first) first_spool.AddOutcomeLine(line);
  for (const std::string& line : second) second_spool.AddOutcomeLine(line);
  // Runs against the append below, so the two records compete for the log.
  std::thread other([&] { AppendRunRecord(LogPath(), options_, result_, false, second_spool); });
  AppendRunRecord(LogPath(), options_, result_, false, first_spool);
  // The log may be read only after both appends are done.
  other.join();
  const auto records = RecordLines(Log());
  ASSERT_EQ(records.size(), 2u);
  // Either thread may come first, but a record must hold one run's lines complete, with none of
  // the other's.
  EXPECT_TRUE((records[0] == first && records[1] == second) ||
              (records[0] == second && records[1] == first));
}

// Where the log's folder takes no unnamed file (FAT through FUSE), the lines
// wait in TMPDIR, and in memory where that fails too.
TEST_F(ActivityLogTest, ALogFolderWithoutUnnamedFilesStillGetsEveryLine) {
  testing::MountedFs mount(testing::FsKind::kFat);
  if (!mount.skip_reason().empty()) GTEST_SKIP() << mount.skip_reason();
  // Asks for an unnamed file directly. Should the mount grant one, the fallback would go untested,
  // so the test fails rather than pass for nothing.
  const fs::UniqueFd unnamed(open(mount.root().c_str(), O_TMPFILE | O_RDWR, 0600));
  ASSERT_LT(unnamed.get(), 0) << "the mount takes unnamed files: nothing to fall back from";
  const std::string log_file = mount.root() + "/tandemark.log";
  const std::vector<std::string> lines = ManyLines("a");
  const char* const saved_tmpdir = std::getenv("TMPDIR");
  // The first folder exists and the second was never made, so the two passes take the two
  // fallbacks in turn.
  for (const std::string& tmpdir : {tree_.Path("data"), tree_.Path("missing")}) {
    SCOPED_TRACE(tmpdir);
    // Set before the spool is built, so that the spool cannot see the previous value.
    setenv("TMPDIR", tmpdir.c_str(), 1);
    OutcomeSpool spool(log_file, ui_);
    for (const std::string& line : lines) spool.AddOutcomeLine(line);
    // Removes the record of the previous pass, since one record is expected below. The lines are
    // already waiting by now, so clearing the log must not lose them.
    ClearLog(log_file);
    AppendRunRecord(log_file, options_, result_, false, spool);
    EXPECT_EQ(RecordLines(testing::ReadFileAt(log_file).value_or("")),
              (std::vector<std::vector<std::string>>{lines}));
  }
  if (saved_tmpdir != nullptr) {
    setenv("TMPDIR", saved_tmpdir, 1);
  } else {
    unsetenv("TMPDIR");
  }
  // Neither fallback leaves a file in "data" or creates "missing".
  EXPECT_EQ(tree_.List(), (std::vector<std::string>{"backup stock/", "data/"}));
}

}  // namespace
}  // namespace tandemark
