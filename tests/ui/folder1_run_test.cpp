/*
 * Runs whole synchronisations and previews through the window against a temporary tree, then
 * checks the files, the outcome list, the status line, the log and the recorded message boxes. The
 * usual path is to write files, open the window, choose roots and tick all folders, adjust single
 * controls, start the run and wait for it to settle. The files must exist before the roots are
 * chosen, because a run covers the folders that were listed then; one group of tests breaks this
 * order on purpose. Answers to questions are queued before the run that asks them.
 */
#include <QLabel>
#include <QTest>

#include "engine/sync/sync_run.h"
#include "ui/form_harness.h"
#include "ui/radio_group.h"

namespace tandemark::testing {
namespace {

using RunTest = FormTest;

// Two fixed times, ten minutes apart, so which file is newer never depends on how fast the test
// writes them.
constexpr int64_t kOld = Seconds(1'700'000'000);
constexpr int64_t kNew = Seconds(1'700'000'600);

// One direction with its expected outcome lines, the number of files viewed and the content of
// both trees afterwards.
struct DirectionRow {
  const char* name;
  int direction;
  // Relative to the tree: "a/..." or "b/...".
  std::vector<std::string> lines;
  int32_t viewed;
  std::vector<std::string> files_after;
};

class DirectionTest : public FormTest, public ::testing::WithParamInterface<DirectionRow> {};

// The tree holds a file on both sides with A newer, one only in A inside a folder, and one only in
// B. Each direction therefore has something to copy and something to leave alone.
TEST_P(DirectionTest, SyncNowRunsTheTickedFoldersInTheChosenDirection) {
  const DirectionRow& row = GetParam();
  tree.WriteFile("a/both.txt", "newer in a", kNew);
  tree.WriteFile("a/docs/report.doc", "report", kOld);
  tree.WriteFile("b/both.txt", "older", kOld);
  tree.WriteFile("b/only_b.txt", "b", kOld);
  Open();
  ChooseRootsAndTickAll();
  Get<RadioGroup>("syncgrp")->setItemIndex(row.direction);

  SyncNow();

  std::vector<std::string> expected_lines;
  for (const std::string& line : row.lines) {
    // Splits a line behind its tag: in "[Replaced] b/both.txt" the "] " is found at 9, so the path
    // starts at 11. The root of the tree is then put in front of the path.
    const std::size_t path = line.find("] ") + 2;
    expected_lines.push_back(line.substr(0, path) + tree.Path(line.substr(path)));
  }
  EXPECT_EQ(Lines(*Get<QListWidget>("ListBox1")), expected_lines);
  EXPECT_EQ(form->FilesViewed, row.viewed);
  // The status counts actions as well as files viewed, and each outcome line stands for one
  // action.
  EXPECT_EQ(Get<QLabel>("Panel1")->text().toStdString(),
            StatusOf(now, row.viewed, static_cast<int32_t>(row.lines.size())));
  std::vector<std::string> trees;
  for (const std::string& path : tree.List()) {
    // The app folder is where the program keeps its own files, such as the log, so it is left out
    // of the comparison.
    if (!path.starts_with("app/")) trees.push_back(path);
  }
  EXPECT_EQ(trees, row.files_after);
  // From B to A the older file of B does not replace the newer one of A, and B is not written to.
  EXPECT_EQ(tree.ReadFile("b/both.txt"), row.direction == 1 ? "older" : "newer in a");
  EXPECT_TRUE(messages.shown.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Directions, DirectionTest,
    ::testing::Values(DirectionRow{"AToB",
                                   0,
                                   {"[Replaced] b/both.txt", "[New file] b/docs/report.doc"},
                                   2,
                                   {"a/", "a/both.txt", "a/docs/", "a/docs/report.doc", "b/",
                                    "b/both.txt", "b/docs/", "b/docs/report.doc", "b/only_b.txt"}},
                      DirectionRow{"BToA",
                                   1,
                                   {"[New file] a/only_b.txt"},
                                   2,
                                   {"a/", "a/both.txt", "a/docs/", "a/docs/report.doc",
                                    "a/only_b.txt", "b/", "b/both.txt", "b/only_b.txt"}},
                      DirectionRow{
                          "Both",
                          2,
                          {"[Replaced] b/both.txt", "[New file] b/docs/report.doc",
                           "[New file] a/only_b.txt"},
                          5,
                          {"a/", "a/both.txt", "a/docs/", "a/docs/report.doc", "a/only_b.txt", "b/",
                           "b/both.txt", "b/docs/", "b/docs/report.doc", "b/only_b.txt"}}),
    [](const ::testing::TestParamInfo<DirectionRow>& info) { return info.param.name; });

// Which roots are given. When same is set, root A is used for both and give_b does not matter.
struct GuardRow {
  const char* name;
  bool give_a;
  bool give_b;
  bool same;
};

class GuardTest : public FormTest, public ::testing::WithParamInterface<GuardRow> {};

// Such a run must end before it touches anything, and that includes the results still shown from
// an earlier run.
TEST_P(GuardTest, RunWithoutTwoDifferentRootsChangesNothing) {
  const GuardRow& row = GetParam();
  tree.WriteFile("a/file.txt", "a");
  Open();
  ChooseRootsAndTickAll();
  SetText("sourcefolder", row.give_a ? A() : "");
  SetText("destfolder", row.same ? A() : row.give_b ? B() : "");
  // A line and a status that no real run here would leave behind. If the run got past the guard it
  // would replace them.
  Get<QListWidget>("ListBox1")->addItem("[New file] from an earlier run");
  Get<QLabel>("Panel1")->setText("earlier status");

  SyncNow();

  EXPECT_EQ(Lines(*Get<QListWidget>("ListBox1")),
            std::vector<std::string>{"[New file] from an earlier run"});
  EXPECT_EQ(Get<QLabel>("Panel1")->text(), "earlier status");
  EXPECT_FALSE(tree.Exists("b/file.txt"));
  EXPECT_FALSE(tree.Exists("app/tandemark.log"));
  EXPECT_TRUE(messages.shown.empty());
}

INSTANTIATE_TEST_SUITE_P(Roots, GuardTest,
                         ::testing::Values(GuardRow{"NoRootA", false, true, false},
                                           GuardRow{"NoRootB", true, false, false},
                                           GuardRow{"SameRoots", true, true, true}),
                         [](const ::testing::TestParamInfo<GuardRow>& info) {
                           return info.param.name;
                         });

TEST_F(RunTest, RootsDifferingOnlyInLetterCasePassTheGuard) {
  Open();
  SetText("sourcefolder", "/data/Docs");
  SetText("destfolder", "/data/docs");
  SyncNow();
  // The status changing is the sign that a run took place. The two paths are distinct folders on a
  // case-sensitive file system, so the guard must not treat them as the same root.
  EXPECT_NE(Get<QLabel>("Panel1")->text(), "       Last sync:");
}

TEST_F(RunTest, LogAllActionsAppendsTheRunsRecord) {
  tree.WriteFile("a/file.txt", "a");
  Open();
  ChooseRootsAndTickAll();
  SyncNow();
  const std::string log = tree.ReadFile("app/tandemark.log");
  // The log did not exist before, so the record of this run starts at its first character.
  EXPECT_TRUE(log.starts_with("SYNCHRONISED: ")) << log;
  // The log's lines end in CR LF, and the search includes the ending to make sure that nothing
  // follows the path.
  EXPECT_NE(log.find("[New file] " + B() + "/file.txt\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Timed operation=False\r\n"), std::string::npos) << log;
}

TEST_F(RunTest, UntickedLogAllActionsWritesNoRecord) {
  tree.WriteFile("a/file.txt", "a");
  Open();
  ChooseRootsAndTickAll();
  SetChecked("LogChk", false);
  SyncNow();
  // The copy is checked too, since a missing log would also be the result of a run that never
  // started.
  EXPECT_TRUE(tree.Exists("b/file.txt"));
  EXPECT_FALSE(tree.Exists("app/tandemark.log"));
}

TEST_F(RunTest, ReplacedFileIsCopiedAsideIntoTheSavedFilesFolder) {
  tree.WriteFile("a/report.doc", "new", kNew);
  tree.WriteFile("b/report.doc", "old", kOld);
  Open();
  ChooseRootsAndTickAll();
  SetChecked("_saveold", true);
  SyncNow();
  // 08:07 UTC is 09:07 in the tests' zone.
  const std::string aside = tree.Path("app/Saved_files/[2401050907]report.doc");
  // The line for the saved copy comes before the one for the replacement: the old content has to
  // be put aside before it is overwritten.
  EXPECT_EQ(Lines(*Get<QListWidget>("ListBox1")),
            (std::vector<std::string>{"[Saved] " + aside, "[Replaced] " + B() + "/report.doc"}));
  EXPECT_EQ(tree.ReadFile("app/Saved_files/[2401050907]report.doc"), "old");
  // One file was viewed but two actions are counted, the saved copy and the replacement.
  EXPECT_EQ(Get<QLabel>("Panel1")->text().toStdString(), StatusOf(now, 1, 2));
}

// An answer to the question and whether the file in B is replaced after it.
struct ConfirmRow {
  const char* name;
  MessageBoxes::Answer answer;
  bool replaced;
};

class ConfirmTest : public FormTest, public ::testing::WithParamInterface<ConfirmRow> {};

// Comparing by size finds the files different, and the box names both with size and time so that
// the user can decide.
TEST_P(ConfirmTest, DifferentSizesAskWhetherToSelectByTime) {
  const ConfirmRow& row = GetParam();
  tree.WriteFile("a/file.txt", "longer and newer", kNew);
  tree.WriteFile("b/file.txt", "older", kOld);
  Open();
  ChooseRootsAndTickAll();
  Get<RadioGroup>("CompGroup")->setItemIndex(0);
  // The fake box hands out the queued answer, so it must be in place before the run starts.
  messages.answers = {row.answer};

  SyncNow();

  // 1,700,000,600 and 1,700,000,000 seconds after 1970 in the tests' zone.
  std::vector<FakeMessageBoxes::Shown> expected = {
      {"Confirm",
       std::string(kConfirmQuestion) + "\r\n\r\nSource: " + A() +
           "/file.txt\r\nSize 16 bytes, modified 11/14/23 23:23:20\r\nTarget: " + B() +
           "/file.txt\r\nSize 5 bytes, modified 11/14/23 23:13:20\r\nThe source is newer."}};
  // No brings up a second box, which names the file being skipped. Closing the question counts as
  // Yes: the file is replaced and no second box follows.
  if (!row.replaced) {
    expected.push_back({"Information", std::string(kSkippingFile) + "\r\n" + A() + "/file.txt"});
  }
  EXPECT_EQ(messages.shown, expected);
  EXPECT_EQ(tree.ReadFile("b/file.txt"), row.replaced ? "longer and newer" : "older");
  EXPECT_EQ(Get<QListWidget>("ListBox1")->count(), row.replaced ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ConfirmTest,
    ::testing::Values(ConfirmRow{"Yes", MessageBoxes::Answer::kYes, true},
                      ConfirmRow{"No", MessageBoxes::Answer::kNo, false},
                      ConfirmRow{"Closed", MessageBoxes::Answer::kClosed, true}),
    [](const ::testing::TestParamInfo<ConfirmRow>& info) { return info.param.name; });

// The answer holds for the rest of the run, and the next run asks again.
TEST_F(RunTest, YesOrNoToAllAnswersTheRestOfTheRunWithoutFurtherBoxes) {
  // One answer for all files, with a printable name for the trace, as the loop runs both answers
  // in a single test.
  struct Row {
    const char* name;
    MessageBoxes::Answer answer;
    bool replaced;
  };
  for (const Row& row : {Row{"Yes to all", MessageBoxes::Answer::kYesToAll, true},
                         Row{"No to all", MessageBoxes::Answer::kNoToAll, false}}) {
    SCOPED_TRACE(row.name);
    for (const char* name : {"one.txt", "two.txt", "three.txt"}) {
      // The files are written anew for each answer, because the Yes pass leaves both sides alike
      // and there would be nothing left to ask.
      tree.WriteFile(std::string("a/") + name, "longer and newer", kNew);
      tree.WriteFile(std::string("b/") + name, "older", kOld);
    }
    Open();
    ChooseRootsAndTickAll();
    SetText("_mask", "*");
    Get<RadioGroup>("CompGroup")->setItemIndex(0);
    messages.answers = {row.answer};

    SyncNow();

    // Three files differ but one box was shown, so the first answer covered the other two. The
    // size is asserted because the next line reads the first element.
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].kind, "Confirm");
    for (const char* name : {"one.txt", "two.txt", "three.txt"}) {
      EXPECT_EQ(tree.ReadFile(std::string("b/") + name),
                row.replaced ? "longer and newer" : "older")
          << name;
    }
    if (!row.replaced) {
      // Only the No pass can go on to a second run, as its files still differ.
      messages.answers = {MessageBoxes::Answer::kNo};
      SyncNow();
      // Asked again: No, its "Skipping this file.", then Yes for the other two.
      EXPECT_EQ(messages.shown.size(), 5u);
    }
    // The window goes before the next pass opens another, and the recorded boxes are cleared so
    // that the count starts from zero.
    form.reset();
    messages.shown.clear();
  }
}

// A preview has no one to answer for it, so the file in doubt is listed under a tag of its own. It
// counts as viewed but not as an action, hence the 1 and 0 in the status.
TEST_F(RunTest, PreviewAsksNothingAndListsTheFileItWouldAskAbout) {
  tree.WriteFile("a/file.txt", "longer and newer", kNew);
  tree.WriteFile("b/file.txt", "older", kOld);
  Open();
  ChooseRootsAndTickAll();
  Get<RadioGroup>("CompGroup")->setItemIndex(0);

  Click("Button7");
  Settle();

  EXPECT_EQ(messages.shown, std::vector<FakeMessageBoxes::Shown>{});
  EXPECT_EQ(Lines(*Get<QListWidget>("ListBox1")),
            std::vector<std::string>{"[Would ask] " + B() + "/file.txt"});
  EXPECT_EQ(WholeStatus(), StatusOf(now, 1, 0, "Last preview") + "(preview)");
  EXPECT_EQ(tree.ReadFile("b/file.txt"), "older");
}

// The run still takes place: a real one is logged.
TEST_F(RunTest, PreviewAndSyncWithNothingTickedSaySo) {
  // A button with the status it must leave and whether its run is logged.
  struct Row {
    const char* name;
    const char* button;
    std::string status;
    bool logged;
  };
  const Row rows[] = {
      {"Sync now", "Button1", StatusOf(now, 0, 0) + "nothing is ticked ", true},
      {"Preview", "Button7", StatusOf(now, 0, 0, "Last preview") + "nothing is ticked (preview)",
       false},
  };
  tree.WriteFile("a/file.txt", "a");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The log is emptied for each row, so the check below cannot be met by the record of the row
    // before.
    tree.WriteFile("app/tandemark.log", "");
    Open();
    ChooseRootsAndTickAll();
    auto* list = Get<QListWidget>("FolderList");
    // All entries are unticked by hand after the helper ticked them, which leaves valid roots and
    // a filled list with nothing chosen.
    for (int entry = 0; entry < list->count(); ++entry) {
      list->item(entry)->setCheckState(Qt::Unchecked);
    }

    Click(row.button);
    Settle();

    EXPECT_EQ(WholeStatus(), row.status);
    // Compares two truth values, so this demands a record after Sync now and the lack of one after
    // Preview.
    EXPECT_EQ(tree.ReadFile("app/tandemark.log").starts_with("SYNCHRONISED: "), row.logged);
    EXPECT_FALSE(tree.Exists("b/file.txt"));
  }
}

// While a question is open the run is unfinished but events still arrive, so a timer tick can come
// in the middle of it. Starting a second run then would have two of them working on the same
// files.
TEST_F(RunTest, TimerTickWhileARunWaitsInABoxIsDropped) {
  tree.WriteFile("a/file.txt", "longer and newer", kNew);
  tree.WriteFile("b/file.txt", "older", kOld);
  Open();
  ChooseRootsAndTickAll();
  Get<RadioGroup>("CompGroup")->setItemIndex(0);
  int boxes = 0;
  messages.while_open = [&] {
    // The tick is sent for the first box only. If it did start a run, that run's own box would
    // otherwise send another tick, and so on without end.
    if (++boxes == 1) form->Timer1Timer();
  };

  SyncNow();

  // A second run would have asked about the same file, so one box means that the tick was dropped.
  EXPECT_EQ(boxes, 1);
  EXPECT_EQ(Lines(*Get<QListWidget>("ListBox1")),
            std::vector<std::string>{"[Replaced] " + B() + "/file.txt"});
}

TEST_F(RunTest, RunEndingErrorIsShownAndLeavesStatusAndLogAlone) {
  tree.WriteFile("a/file.txt", "a");
  Open();
  ChooseRootsAndTickAll();
  // The range runs backwards, which makes the mask invalid. The error ends the run before it
  // copies a file.
  SetText("_mask", "[z-a]");

  SyncNow();

  EXPECT_EQ(messages.shown,
            (std::vector<FakeMessageBoxes::Shown>{{"Error", "'[z-a]' is an invalid mask at (5)"}}));
  // The status keeps its first text, so a run that failed this way does not count as the last
  // synchronisation.
  EXPECT_EQ(Get<QLabel>("Panel1")->text(), "       Last sync:");
  EXPECT_FALSE(tree.Exists("app/tandemark.log"));
  EXPECT_FALSE(tree.Exists("b/file.txt"));
}

TEST_F(RunTest, FailedFolderCreationIsShownInAPlainBox) {
  tree.WriteFile("a/docs/report.doc", "report");
  // A file with the name of the needed folder makes creating that folder fail.
  tree.WriteFile("b/docs", "a file where the folder should be");
  Open();
  ChooseRootsAndTickAll();

  SyncNow();

  EXPECT_EQ(messages.shown,
            (std::vector<FakeMessageBoxes::Shown>{
                {"Plain", std::string(kFolderCreationFailed) + "\r\n" + B() + "/docs"}}));
}

TEST_F(RunTest, DoubleClickOnAnOutcomeLineOpensItsFile) {
  tree.WriteFile("a/file.txt", "a");
  Open();
  ChooseRootsAndTickAll();
  SyncNow();
  // The window is shown so that the list is laid out and the line has a real rectangle to click
  // on.
  form->show();
  auto* list = Get<QListWidget>("ListBox1");
  ASSERT_EQ(list->count(), 1);
  const QRect line = list->visualItemRect(list->item(0));
  // The mouse events go to the viewport, as that is the widget which receives them in an item
  // view, and visualItemRect uses its coordinates. The single click comes first, as with a real
  // double click, and selects the line.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, line.center());
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, line.center());
  EXPECT_EQ(desktop.opened, std::vector<std::string>{B() + "/file.txt"});
}

TEST_F(RunTest, DoubleClickWithNoLineSelectedOpensNothing) {
  Open();
  // Adding a line does not select it. The slot is called directly, because a mouse click would
  // select the line first.
  Get<QListWidget>("ListBox1")->addItem("[New file] /data/file.txt");
  form->ListBox1DblClick();
  EXPECT_TRUE(desktop.opened.empty());
}

// Folders that appear after the list was filled, how the run is started, and the text that the
// status must gain.
struct UnlistedRow {
  const char* name;
  // "Button1", "Button7", or none for a timer tick.
  const char* button;
  // Made below root A, each with a file, after the list was filled.
  std::vector<std::string> made;
  // Starts with a line break, as the note stands on a second line below the status; it is empty
  // where nothing must be added.
  std::string note;
};

class UnlistedTest : public FormTest, public ::testing::WithParamInterface<UnlistedRow> {};

// The listed folders must be handled as usual, while the late ones are counted in the note and
// left uncopied.
TEST_P(UnlistedTest, FoldersMadeAfterTheListWasFilledAreCountedNotSynced) {
  const UnlistedRow& row = GetParam();
  tree.WriteFile("a/top.txt", "top");
  tree.WriteFile("a/docs/report.txt", "report");
  Open();
  ChooseRootsAndTickAll();
  for (const std::string& folder : row.made) tree.WriteFile("a/" + folder + "/late.txt", "late");

  // A null button stands for the timer, whose tick runs without looking for unlisted folders.
  if (row.button == nullptr) {
    form->Timer1Timer();
  } else {
    Click(row.button);
  }
  Settle();

  // The pointer is tested first, because building a std::string from null is undefined.
  const bool preview = row.button != nullptr && std::string(row.button) == "Button7";
  // The two files viewed are top.txt and docs/report.txt. A late folder's file adds nothing to
  // either number, since those folders are no part of the run.
  const std::string status =
      preview ? StatusOf(now, 2, 2, "Last preview") + "(preview)" : StatusOf(now, 2, 2);
  EXPECT_EQ(WholeStatus(), status + row.note);
  // A preview reports the same two actions but must not have made the file.
  EXPECT_EQ(tree.Exists("b/top.txt"), !preview);
  for (const std::string& folder : row.made) EXPECT_FALSE(tree.Exists("b/" + folder)) << folder;
}

// Gives distinct folder names counting from late0, so 100 ends at late99.
std::vector<std::string> Numbered(int count) {
  std::vector<std::string> folders;
  for (int index = 0; index < count; ++index) folders.push_back("late" + std::to_string(index));
  return folders;
}

// The nested row gives 3 from two paths: late, late/inner and docs/late are new, while docs was
// listed already. The rows with 99 and 100 folders lie on either side of the point where the note
// stops giving an exact number.
INSTANTIATE_TEST_SUITE_P(
    Runs, UnlistedTest,
    ::testing::Values(UnlistedRow{"EveryFolderListed", "Button1", {}, ""},
                      UnlistedRow{"OneFolder",
                                  "Button1",
                                  {"late"},
                                  "\n1 folder not in the list: press ... of root A to list it"},
                      UnlistedRow{"NestedAndBesideListedOnes",
                                  "Button1",
                                  {"late/inner", "docs/late"},
                                  "\n3 folders not in the list: press ... of root A to list them"},
                      UnlistedRow{"Preview",
                                  "Button7",
                                  {"late"},
                                  "\n1 folder not in the list: press ... of root A to list it"},
                      UnlistedRow{"NinetyNine", "Button1", Numbered(99),
                                  "\n99 folders not in the list: press ... of root A to list them"},
                      UnlistedRow{"MoreThanNinetyNine", "Button1", Numbered(100),
                                  "\nMore than 99 folders not in the list: press ... of root A"},
                      UnlistedRow{"DotFoldersAreNeverListed", "Button1", {".cache"}, ""},
                      UnlistedRow{"TimerTickDoesNotLook", nullptr, {"late"}, ""}),
    [](const ::testing::TestParamInfo<UnlistedRow>& info) { return info.param.name; });

// A line of the outcome list and the path that must be taken from it.
struct OutcomeLineRow {
  const char* name;
  const char* line;
  const char* path;
};

// The function works on text alone, so this fixture opens no window.
class OutcomeLineTest : public ::testing::TestWithParam<OutcomeLineRow> {};

TEST_P(OutcomeLineTest, PathIsWhatFollowsTheTag) {
  EXPECT_EQ(PathOfOutcomeLine(GetParam().line), GetParam().path);
}

// The first tag ends the search, so the second pair of brackets in the Saved row stays in the
// path. For Failed the reason at the end is cut off, and just the last parentheses count as one:
// "(2)" and "(1)" in the last row belong to the path.
INSTANTIATE_TEST_SUITE_P(
    Lines, OutcomeLineTest,
    ::testing::Values(OutcomeLineRow{"NewFile", "[New file] /b/docs/a.txt", "/b/docs/a.txt"},
                      OutcomeLineRow{"Replaced", "[Replaced] /b/a b.txt", "/b/a b.txt"},
                      OutcomeLineRow{"Saved", "[Saved] /app/Saved_files/[2401050907]a.txt",
                                     "/app/Saved_files/[2401050907]a.txt"},
                      OutcomeLineRow{"Failed", "[Failed] /b/a.txt (read-only)", "/b/a.txt"},
                      OutcomeLineRow{"WouldAsk", "[Would ask] /b/a b.txt", "/b/a b.txt"},
                      OutcomeLineRow{"FailedWithParenthesesInThePath",
                                     "[Failed] /b/copy (2)/a (1).txt (No space left on device)",
                                     "/b/copy (2)/a (1).txt"}),
    [](const ::testing::TestParamInfo<OutcomeLineRow>& info) { return info.param.name; });

}  // namespace
}  // namespace tandemark::testing
