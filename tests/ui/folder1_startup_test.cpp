/*
 * Starts and closes the window over a settings file and checks what it restores, runs, stores and
 * reports. A test that needs stored state writes the settings, or points to a path that cannot be
 * written, before Open(), because start-up reads them there. The checks then compare the widgets,
 * the raw settings text, files under the tree and the recorded message boxes. Where a run is
 * started at opening or closing, Settle() has to come before its results are looked at.
 */
#include <QLabel>

#include "ui/form_harness.h"
#include "ui/profile_box.h"

namespace tandemark::testing {
namespace {

using StartupTest = FormTest;

// A profile "Docs" over the roots a and b with "/" ticked, and the given
// extra lines in its section.
std::vector<std::string> DocsSettings(const std::string& a, const std::string& b,
                                      const std::vector<std::string>& extra_state,
                                      const std::vector<std::string>& extra_profile) {
  // A key belongs to the section header above it, so the order of the inserts matters: extra_state
  // lands under [State] and extra_profile under [Docs]. With {"Closer=Docs"} and {"OnStart=1"},
  // Closer follows Profiles and OnStart follows Destination.
  std::vector<std::string> lines = {"[State]", "Saved_Files_Folder=", "Profiles=Docs"};
  lines.insert(lines.end(), extra_state.begin(), extra_state.end());
  lines.insert(lines.end(), {"[Docs]", "Source=" + a, "Destination=" + b});
  lines.insert(lines.end(), extra_profile.begin(), extra_profile.end());
  lines.insert(lines.end(), {"[Docs-items]", "/=1"});
  return lines;
}

TEST_F(StartupTest, FirstStartWritesTheSavedFilesKeyAndCreatesTheFolder) {
  Open();
  // The key stays empty in the file although a folder is in use: an empty value stands for the
  // default app/Saved_files/, which only the form's own field spells out.
  EXPECT_EQ(Settings(), "[State]\r\nSaved_Files_Folder=\r\n");
  EXPECT_TRUE(tree.Exists("app/Saved_files/"));
  EXPECT_EQ(form->SavedFilesFolder, tree.Path("app/Saved_files/"));
  EXPECT_EQ(form->LogFileName, tree.Path("app/tandemark.log"));
  EXPECT_EQ(Get<QComboBox>("_Profiles")->currentText(), "");
  EXPECT_EQ(form->height(), 540);
}

TEST_F(StartupTest, SavingDocsAndClosingLeavesTheExampleSettingsFile) {
  tree.MakeFolder("a/old");
  Open();
  ChooseRootsAndTickAll();
  SetChecked("_Hidden", true);  // refills the list and so clears its ticks
  Settle();
  // Only row 0, the root "/", is ticked again, which is why the items end as "/=1" and "/old=0".
  Get<QListWidget>("FolderList")->item(0)->setCheckState(Qt::Checked);
  SetText("_Profiles", "Docs");
  Click("Button5");
  EXPECT_TRUE(form->close());

  // The whole file is compared, so the order of sections and keys counts as well as the values.
  // Hidden=1 comes from the box checked above.
  const std::vector<std::string> expected = {"[State]",
                                             "Saved_Files_Folder=",
                                             "Profiles=Docs",
                                             "Closer=Docs",
                                             "Height=540",
                                             "Log=1",
                                             "[Docs]",
                                             "Source=" + A(),
                                             "Destination=" + B(),
                                             "Hours=0",
                                             "Mins=1",
                                             "Compare=2",
                                             "Type=0",
                                             "Hidden=1",
                                             "Include=1",
                                             "Exclude=0",
                                             "Mask=*.*",
                                             "OnStart=0",
                                             "OnClose=0",
                                             "UseTime=0",
                                             "SaveOld=0",
                                             "Archive=0",
                                             "Reset=0",
                                             "OnChange=0",
                                             "[Docs-items]",
                                             "/=1",
                                             "/old=0"};
  std::string text;
  for (const std::string& line : expected) text += line + "\r\n";
  EXPECT_EQ(Settings(), text);
}

TEST_F(StartupTest, LastProfileReturnsWithTheStoredHeightAndLog) {
  // Closer is written in lower case on purpose: the name is matched to the list without regard to
  // case, and the box shows the list's spelling, "Docs".
  WriteSettings(DocsSettings(A(), B(), {"Closer=docs", "Height=480", "Log=0"}, {"Mask=*.txt"}));
  Open();
  EXPECT_EQ(Get<QComboBox>("_Profiles")->currentText(), "Docs");
  EXPECT_EQ(Get<FolderField>("sourcefolder")->text().toStdString(), A());
  EXPECT_EQ(Get<QLineEdit>("_mask")->text(), "*.txt");
  EXPECT_EQ(Entries(*Get<QListWidget>("FolderList")), (std::vector<FolderEntry>{{"/", true}}));
  EXPECT_FALSE(Get<QAbstractButton>("LogChk")->isChecked());
  EXPECT_EQ(form->height(), 480);
}

TEST_F(StartupTest, CloserMissingFromTheListLeavesTheBoxEmptyButIsApplied) {
  tree.WriteFile("a/file.txt", "a");
  WriteSettings({"[State]", "Saved_Files_Folder=", "Profiles=Other", "Closer=Docs", "[Docs]",
                 "Source=" + A(), "Destination=" + B(), "OnStart=1", "[Docs-items]", "/=1"});
  Open();
  EXPECT_EQ(Get<QComboBox>("_Profiles")->currentText(), "");
  EXPECT_EQ(Get<FolderField>("sourcefolder")->text().toStdString(), A());
  EXPECT_TRUE(Get<QAbstractButton>("_onstart")->isChecked());
  // An empty box means no start-up run.
  EXPECT_FALSE(tree.Exists("b/file.txt"));
}

TEST_F(StartupTest, SyncOnStartRunsFromTheWindowsCreation) {
  tree.WriteFile("a/file.txt", "a");
  WriteSettings(DocsSettings(A(), B(), {"Closer=Docs"}, {"OnStart=1"}));
  Open();
  // Checked before Settle(), while the run begun by Open() is still under way; afterwards it would
  // have ended.
  EXPECT_TRUE(form->Working());
  Settle();
  EXPECT_TRUE(tree.Exists("b/file.txt"));
  EXPECT_EQ(Lines(*Get<QListWidget>("ListBox1")),
            std::vector<std::string>{"[New file] " + B() + "/file.txt"});
  EXPECT_NE(Get<QLabel>("Panel1")->text(), "       Last sync:");
  EXPECT_TRUE(tree.Exists("app/tandemark.log"));
  EXPECT_TRUE(messages.shown.empty());
}

TEST_F(StartupTest, SyncOnCloseRunsAndStoresTheState) {
  tree.WriteFile("a/file.txt", "a");
  WriteSettings(DocsSettings(A(), B(), {"Closer=Docs"}, {"OnClose=1"}));
  Open();
  form->show();
  // 500 differs from the 540 of a window with no stored height, so Height=500 in the settings
  // below can only come from this resize.
  form->resize(590, 500);
  EXPECT_FALSE(tree.Exists("b/file.txt"));

  // The close waits for its run.
  EXPECT_FALSE(form->close());
  EXPECT_TRUE(form->Working());
  Settle();

  // Nothing calls close() a second time: once the run is over, the window that refused to close
  // goes away by itself.
  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(tree.Exists("b/file.txt"));
  const std::string settings = Settings();
  EXPECT_NE(settings.find("Closer=Docs\r\nHeight=500\r\nLog=1\r\n"), std::string::npos) << settings;
}

TEST_F(StartupTest, CloseWithAnEmptyProfileBoxStoresNothingAndRunsNothing) {
  tree.WriteFile("a/file.txt", "a");
  Open();
  ChooseRootsAndTickAll();
  SetChecked("_onclose", true);
  // Taken after the roots and the box are set, so that the comparison covers what close() alone
  // writes. With no profile name, even a ticked _onclose starts no run.
  const std::string before = Settings();
  EXPECT_TRUE(form->close());
  EXPECT_EQ(Settings(), before);
  EXPECT_FALSE(tree.Exists("b/file.txt"));
}

TEST_F(StartupTest, ErrorAtStartIsShownAndEndsTheStartUp) {
  // The folder "missing" is never made, so writing the settings fails during Open(). The empty
  // LogFileName and the absent folder below show that start-up stopped before those steps.
  files.settings_file = tree.Path("missing/tandemark.dat");
  Open();
  EXPECT_EQ(messages.shown, (std::vector<FakeMessageBoxes::Shown>{
                                {"Error", "Unable to write to " + files.settings_file + "."}}));
  EXPECT_EQ(form->LogFileName, "");
  EXPECT_FALSE(tree.Exists("app/Saved_files/"));
}

TEST_F(StartupTest, ErrorWhileClosingKeepsTheWindowOpen) {
  files.settings_file = tree.Path("missing/tandemark.dat");
  Open();
  form->show();
  // Open() has already reported the same error, which would otherwise be counted with the one from
  // closing.
  messages.shown.clear();
  // A name is needed here, since closing with an empty box stores nothing and so could not fail.
  SetText("_Profiles", "Docs");
  EXPECT_FALSE(form->close());
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(messages.shown, (std::vector<FakeMessageBoxes::Shown>{
                                {"Error", "Unable to write to " + files.settings_file + "."}}));
}

TEST_F(StartupTest, StoredSavedFilesFolderIsCreatedAndUsed) {
  WriteSettings({"[State]", "Saved_Files_Folder=" + tree.Path("aside/")});
  Open();
  EXPECT_EQ(form->SavedFilesFolder, tree.Path("aside/"));
  EXPECT_TRUE(tree.Exists("aside/"));
  EXPECT_FALSE(tree.Exists("app/Saved_files/"));
}

struct HeightRow {
  const char* name;
  int stored;
  int height;
  bool outcome_list_shown;
};

// FormTest is already a googletest fixture, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class StoredHeightTest : public FormTest, public ::testing::WithParamInterface<HeightRow> {};

TEST_P(StoredHeightTest, HeightIsHeldWithinItsLimits) {
  WriteSettings({"[State]", "Saved_Files_Folder=", "Height=" + std::to_string(GetParam().stored)});
  Open();
  EXPECT_EQ(form->height(), GetParam().height);
  // Before show() no child is visible, whatever its own state, so the list's hidden flag is read
  // here and isVisible() only once the window is shown.
  EXPECT_EQ(!Get<QListWidget>("ListBox1")->isHidden(), GetParam().outcome_list_shown);
  form->show();
  EXPECT_EQ(form->height(), GetParam().height);
  EXPECT_EQ(Get<QListWidget>("ListBox1")->isVisible(), GetParam().outcome_list_shown);
}

// Heights are held to 405 through 540, so 600 becomes 540 and 100 becomes 405. The list appears
// from 521 up, and the last two rows stand on either side of that step.
INSTANTIATE_TEST_SUITE_P(Heights, StoredHeightTest,
                         ::testing::Values(HeightRow{"AboveTheLimit", 600, 540, true},
                                           HeightRow{"BelowTheLimit", 100, 405, false},
                                           HeightRow{"JustShowingTheList", 521, 521, true},
                                           HeightRow{"JustHidingTheList", 520, 520, false}),
                         [](const ::testing::TestParamInfo<HeightRow>& info) {
                           // This becomes the end of the test's full name, so each row needs a
                           // unique one made of letters, digits or underscores.
                           return info.param.name;
                         });

TEST_F(StartupTest, ResizingHidesAndShowsTheOutcomeList) {
  Open();
  form->show();
  auto* list = Get<QListWidget>("ListBox1");
  EXPECT_TRUE(list->isVisible());
  form->resize(590, 520);
  EXPECT_FALSE(list->isVisible());
  form->resize(590, 521);
  EXPECT_TRUE(list->isVisible());
  form->resize(590, 405);
  EXPECT_FALSE(list->isVisible());
  // The status panel stays along the bottom edge.
  EXPECT_EQ(Get<QLabel>("Panel1")->geometry().bottom(), form->height() - 1);
}

TEST_F(StartupTest, OpenLogHandsTheLogToTheDesktopAndClearLogEmptiesIt) {
  // The log needs some text beforehand, or finding it empty after Button4 would prove nothing.
  tree.WriteFile("app/tandemark.log", "earlier record\r\n");
  Open();
  Click("Button3");
  EXPECT_EQ(desktop.opened, std::vector<std::string>{tree.Path("app/tandemark.log")});
  Click("Button4");
  EXPECT_EQ(tree.ReadFile("app/tandemark.log"), "");
  EXPECT_EQ(messages.shown, std::vector<FakeMessageBoxes::Shown>{});
}

TEST_F(StartupTest, OpenLogWithNoProgramForItSaysWhereTheLogIs) {
  // With no handler the open fails, and the message has to carry the path so that the user can
  // find the log by hand.
  desktop.has_handler = false;
  Open();
  Click("Button3");
  EXPECT_EQ(messages.shown, (std::vector<FakeMessageBoxes::Shown>{
                                {"Information", "No program here opens the log. It is kept in\r\n" +
                                                    tree.Path("app/tandemark.log")}}));
}

}  // namespace
}  // namespace tandemark::testing
