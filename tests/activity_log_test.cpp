#include "log/activity_log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "engine/clock.h"
#include "support/recording_ui.h"
#include "support/temp_tree.h"

namespace tandemark {
namespace {

using testing::RecordingUi;
using testing::TempTree;

// 2024-01-05 08:07:12.345 UTC.
const TimePoint kFinished = TimePoint(std::chrono::milliseconds(1'704'442'032'345));

class ActivityLogTest : public ::testing::Test {
 protected:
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
  void Append(bool timed = false) { AppendRunRecord(LogPath(), options_, result_, timed, ui_); }

  TempTree tree_;
  RunOptions options_;
  RunResult result_;
  RecordingUi ui_;
};

TEST_F(ActivityLogTest, ARecordHasItsFivePartsWithCrLf) {
  result_.tally = {3, 1, 0, false};
  result_.lines = {"[New file] " + tree_.Path("backup stock/docs/a.txt")};
  Append();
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
  EXPECT_EQ(log.substr(log.find("File mask:")),
            "File mask:*.* Excl Hidden=True Archive only=False Reset flag=False "
            "Timed operation=False\r\n\r\n");
  EXPECT_NE(log.find("Files viewed/actioned: 0/0 \r\n"), std::string::npos);
}

TEST_F(ActivityLogTest, FailuresEndTheFirstLineAndAreListed) {
  result_.tally = {4, 1, 2, false};
  result_.lines = {"[Failed] /b/x (read-only)", "[New file] /b/y",
                   "[Failed] /b/z (No space left on device)"};
  Append();
  const std::string log = Log();
  EXPECT_NE(log.find(" - Files viewed/actioned: 4/1 Failed: 2 \r\n"), std::string::npos);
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
    EXPECT_NE(log.find("\r\n" + row.line3 + "\r\n"), std::string::npos) << row.name;
  }
}

TEST_F(ActivityLogTest, ARootWithoutShortFormIsReportedOnceAndLeftEmpty) {
  options_.root_b = tree_.Path("gone");
  Append();
  EXPECT_EQ(ui_.short_name_errors, std::vector<std::string>{tree_.Path("gone")});
  EXPECT_NE(Log().find("\r\n" + tree_.Path("data") + " [A >> B] \r\nFile mask:"),
            std::string::npos);

  ClearLog(LogPath());
  ui_.short_name_errors.clear();
  options_.root_a = tree_.Path("also gone");
  Append();
  EXPECT_EQ(ui_.short_name_errors,
            (std::vector<std::string>{tree_.Path("also gone"), tree_.Path("gone")}));
  EXPECT_NE(Log().find("\r\n [A >> B] \r\nFile mask:"), std::string::npos);
}

TEST_F(ActivityLogTest, RecordsAreAppendedAfterWhatIsThere) {
  tree_.WriteFile("tandemark.log", "earlier\r\n");
  result_.lines = {"[New file] /b/1"};
  Append();
  result_.lines = {"[New file] /b/2"};
  Append(true);
  const std::string log = Log();
  ASSERT_EQ(log.rfind("earlier\r\nSYNCHRONISED: ", 0), 0u);
  const size_t first = log.find("[New file] /b/1\r\n\r\nSYNCHRONISED: ");
  const size_t second = log.find("Timed operation=True\r\n[New file] /b/2\r\n\r\n");
  EXPECT_NE(first, std::string::npos);
  EXPECT_NE(second, std::string::npos);
  EXPECT_EQ(second + std::string("Timed operation=True\r\n[New file] /b/2\r\n\r\n").size(),
            log.size());
}

TEST_F(ActivityLogTest, WriteErrorsAreNotReported) {
  tree_.MakeFolder("tandemark.log");
  EXPECT_NO_THROW(Append());
  EXPECT_NO_THROW(
      AppendRunRecord(tree_.Path("missing/tandemark.log"), options_, result_, false, ui_));
  EXPECT_NO_THROW(ClearLog(tree_.Path("missing/tandemark.log")));
  EXPECT_EQ(tree_.List(), (std::vector<std::string>{"backup stock/", "data/", "tandemark.log/"}));
}

TEST_F(ActivityLogTest, ClearLogLeavesAnEmptyFileThatLaterRunsAppendTo) {
  ClearLog(LogPath());
  EXPECT_EQ(Log(), "");
  Append();
  ASSERT_NE(Log(), "");
  ClearLog(LogPath());
  EXPECT_EQ(Log(), "");
  Append();
  EXPECT_EQ(Log().rfind("SYNCHRONISED: ", 0), 0u);
}

}  // namespace
}  // namespace tandemark
