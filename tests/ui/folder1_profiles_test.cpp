/*
 * Drives the profile controls of the window and checks both directions between widgets and
 * settings file: saving writes the controls out, while loading, picking or typing a name fills
 * them from the file. Most tests write the settings before opening the window, act on the box or
 * the Save and Delete buttons, then read back the widgets, the file or the recorded message boxes.
 * Two parameterised fixtures cover stored values that conflict or lie out of range. The order
 * matters: settings written after the window is open would not be in the list it built on opening.
 */
#include <sys/stat.h>

#include <QAbstractItemView>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>

#include "settings/ini_file.h"
#include "settings/profile.h"
#include "ui/form_harness.h"
#include "ui/profile_box.h"
#include "ui/radio_group.h"

namespace tandemark::testing {
namespace {

using ProfilesTest = FormTest;

// Keeps the order of the box, so a comparison with the result checks the sorting as well as the
// names.
std::vector<std::string> Items(const QComboBox& box) {
  std::vector<std::string> items;
  for (int index = 0; index < box.count(); ++index)
    items.push_back(box.itemText(index).toStdString());
  return items;
}

// Two stored profiles with different roots and options.
std::vector<std::string> TwoProfiles(const std::string& a, const std::string& b) {
  // The names are stored as Work, Home, but the box sorts them, so Home is item 0 and Work item 1.
  // Each profile also leaves out a key that the other has: Work has no Type and Home no Compare,
  // which shows whether a load resets what the last one set.
  return {"[State]",
          "Saved_Files_Folder=",
          "Profiles=Work,Home",
          "[Home]",
          "Source=" + b,
          "Destination=" + a,
          "Mask=*.home",
          "Type=1",
          "[Home-items]",
          "/=1",
          "[Work]",
          "Source=" + a,
          "Destination=" + b,
          "Mask=*.work",
          "Compare=0",
          "[Work-items]",
          "/=0",
          "/docs=1"};
}

TEST_F(ProfilesTest, SaveStoresEveryOptionUnderTheTypedName) {
  // The folder gives the list a second entry beside the root, which the saved profile must contain
  // as "/docs".
  tree.MakeFolder("a/docs");
  Open();
  ChooseRootsAndTickAll();
  Get<QSpinBox>("HrValue")->setValue(2);
  Get<QSpinBox>("MnValue")->setValue(30);
  Get<RadioGroup>("CompGroup")->setItemIndex(1);
  Get<RadioGroup>("syncgrp")->setItemIndex(2);
  // The two mask buttons exclude each other, so ticking this one clears Include; the expected
  // profile has both flags set accordingly.
  SetChecked("_exfiles", true);
  SetText("_mask", "*.tmp; *.bak");
  for (const char* name : {"_onstart", "_onclose", "_usetime", "_saveold", "_archive", "_reset"}) {
    SetChecked(name, true);
  }
  SetText("_Profiles", "Work");
  Click("Button5");

  // The file is opened after the click, so it shows what the save wrote and not what the window
  // holds.
  IniFile file(files.settings_file);
  Profile expected;
  expected.source = A();
  expected.destination = B();
  expected.hours = 2;
  expected.minutes = 30;
  expected.compare = 1;
  expected.type = 2;
  // This has to be set by hand: a default Profile excludes hidden files, while the fresh window
  // leaves _Hidden unticked and this test never touches it.
  expected.exclude_hidden = false;
  expected.include = false;
  expected.exclude = true;
  expected.mask = "*.tmp; *.bak";
  expected.on_start = expected.on_close = expected.use_time = expected.save_old = true;
  expected.archive = expected.reset = true;
  expected.folders = {{"/", true}, {"/docs", true}};
  EXPECT_EQ(LoadProfile(file, "Work"), expected);
  EXPECT_EQ(file.ReadString("State", "Profiles", ""), "Work");
}

// The order ignores case. By character code the capitals would come first, as Home, My files,
// Zeta, alpha, work.
TEST_F(ProfilesTest, SavedNamesAreKeptSorted) {
  Open();
  for (const char* name : {"work", "Home", "Zeta", "alpha", "My files"}) {
    SetText("_Profiles", name);
    Click("Button5");
  }
  const std::vector<std::string> sorted = {"alpha", "Home", "My files", "work", "Zeta"};
  EXPECT_EQ(Items(*Get<QComboBox>("_Profiles")), sorted);
  // In the stored list a name with a space is put in quotes, and the others are written bare.
  EXPECT_EQ(IniFile(files.settings_file).ReadString("State", "Profiles", ""),
            "alpha,Home,\"My files\",work,Zeta");
  // The text stays on the name saved last, even though sorting put that item in the middle of the
  // list.
  EXPECT_EQ(Get<QComboBox>("_Profiles")->currentText(), "My files");
}

TEST_F(ProfilesTest, SavingANameDifferingOnlyInCaseAddsNoItem) {
  Open();
  SetText("_Profiles", "Docs");
  Click("Button5");
  SetText("_Profiles", "DOCS");
  SetText("_mask", "*.txt");
  Click("Button5");
  // The item keeps the spelling of the first save, and the second save went to the same profile:
  // loading "Docs" gives the mask saved under "DOCS".
  EXPECT_EQ(Items(*Get<QComboBox>("_Profiles")), std::vector<std::string>{"Docs"});
  EXPECT_EQ(LoadProfile(IniFile(files.settings_file), "Docs").mask, "*.txt");
}

TEST_F(ProfilesTest, ArrowKeysPickAProfileFromTheList) {
  tree.MakeFolder("a/docs");
  WriteSettings(TwoProfiles(A(), B()));
  Open();
  auto* box = Get<QComboBox>("_Profiles");
  ASSERT_EQ(Items(*box), (std::vector<std::string>{"Home", "Work"}));

  box->setFocus();
  // No item is current yet, so the first Down selects item 0, which is Home.
  QTest::keyClick(box, Qt::Key_Down);
  EXPECT_EQ(box->currentText(), "Home");
  EXPECT_EQ(Get<QLineEdit>("_mask")->text(), "*.home");
  EXPECT_EQ(Get<RadioGroup>("syncgrp")->itemIndex(), 1);

  QTest::keyClick(box, Qt::Key_Down);
  EXPECT_EQ(box->currentText(), "Work");
  EXPECT_EQ(Get<FolderField>("sourcefolder")->text().toStdString(), A());
  EXPECT_EQ(Get<QLineEdit>("_mask")->text(), "*.work");
  EXPECT_EQ(Get<RadioGroup>("CompGroup")->itemIndex(), 0);
  // Work stores no Type, so this must fall back to 0; a 1 here would be left over from Home.
  EXPECT_EQ(Get<RadioGroup>("syncgrp")->itemIndex(), 0);
  // The ticks come from the Work-items section, where the root is stored as 0 and /docs as 1.
  EXPECT_EQ(Entries(*Get<QListWidget>("FolderList")),
            (std::vector<FolderEntry>{{"/", false}, {"/docs", true}}));
}

TEST_F(ProfilesTest, PickingFromTheDropDownAppliesTheProfile) {
  WriteSettings(TwoProfiles(A(), B()));
  Open();
  form->show();
  auto* box = Get<QComboBox>("_Profiles");
  box->showPopup();
  QAbstractItemView* list = box->view();
  // Row 1 is Work in the sorted list. Making it current is not yet a choice; the Return key below
  // makes it.
  list->setCurrentIndex(list->model()->index(1, 0));
  QTest::keyClick(list, Qt::Key_Return);
  EXPECT_EQ(box->currentText(), "Work");
  EXPECT_EQ(Get<QLineEdit>("_mask")->text(), "*.work");
}

// Follows one edit through several keys. Completion adds the rest of a matching name as selected
// text, so the next key replaces that rest instead of being added behind it.
TEST_F(ProfilesTest, TypedCompletionOfAnotherNameAppliesIt) {
  WriteSettings(TwoProfiles(A(), B()));
  Open();
  auto* box = Get<QComboBox>("_Profiles");
  QLineEdit* edit = box->lineEdit();

  QTest::keyClicks(edit, "w");
  // The "w" matches without regard to case and is rewritten to the stored spelling.
  EXPECT_EQ(edit->text(), "Work");
  EXPECT_EQ(edit->selectedText(), "ork");
  EXPECT_EQ(Get<QLineEdit>("_mask")->text(), "*.work");

  // Typing on within the same name applies nothing again.
  SetText("_mask", "changed");
  // The key replaces the selected "ork", which leaves "Wo", and completion then adds "rk" again.
  // The mask changed above shows whether the profile was loaded a second time.
  QTest::keyClicks(edit, "o");
  EXPECT_EQ(edit->text(), "Work");
  EXPECT_EQ(edit->selectedText(), "rk");
  EXPECT_EQ(Get<QLineEdit>("_mask")->text(), "changed");

  // Deleting completes nothing.
  QTest::keyClick(edit, Qt::Key_Backspace);
  // Backspace removes the selected "rk". Completing again here would bring it straight back, and
  // the user could never shorten the name.
  EXPECT_EQ(edit->text(), "Wo");

  // With everything selected, the first key replaces the old text, so the match starts afresh from
  // "H".
  edit->selectAll();
  QTest::keyClicks(edit, "HO");
  EXPECT_EQ(edit->text(), "Home");
  EXPECT_EQ(Get<QLineEdit>("_mask")->text(), "*.home");
}

TEST_F(ProfilesTest, TypedTextMatchingNoNameIsLeftAsTyped) {
  WriteSettings(TwoProfiles(A(), B()));
  Open();
  QLineEdit* edit = Get<QComboBox>("_Profiles")->lineEdit();
  QTest::keyClicks(edit, "New");
  EXPECT_EQ(edit->text(), "New");
  // The mask is still that of a fresh window, so no profile was applied along the way.
  EXPECT_EQ(Get<QLineEdit>("_mask")->text(), "*.*");
}

// Deleting removes the name from the list and both of its sections from the file, but leaves the
// controls alone. The later save can therefore write the same profile back from them.
TEST_F(ProfilesTest, DeleteErasesTheProfileButKeepsTheTextForAnotherSave) {
  WriteSettings(TwoProfiles(A(), B()));
  Open();
  auto* box = Get<QComboBox>("_Profiles");
  QTest::keyClicks(box->lineEdit(), "Work");

  Click("Button6");

  EXPECT_EQ(Items(*box), std::vector<std::string>{"Home"});
  EXPECT_EQ(box->currentText(), "Work");
  {
    // The inner scope ends this object before the next save; the file is opened anew afterwards to
    // read the new state.
    IniFile file(files.settings_file);
    EXPECT_EQ(file.ReadString("State", "Profiles", ""), "Home");
    EXPECT_TRUE(file.ReadSection("Work").empty());
    EXPECT_TRUE(file.ReadSection("Work-items").empty());
  }

  Click("Button5");

  EXPECT_EQ(Items(*box), (std::vector<std::string>{"Home", "Work"}));
  IniFile file(files.settings_file);
  EXPECT_EQ(file.ReadString("State", "Profiles", ""), "Home,Work");
  // The mask was erased from the file and could come back only from the controls.
  EXPECT_EQ(LoadProfile(file, "Work").mask, "*.work");
}

TEST_F(ProfilesTest, DeleteWithAnEmptyBoxDoesNothing) {
  WriteSettings(TwoProfiles(A(), B()));
  Open();
  // The whole text of the file is compared, so a rewrite that changed just its layout would fail
  // too.
  const std::string before = Settings();
  Click("Button6");
  EXPECT_EQ(Settings(), before);
  EXPECT_EQ(Get<QComboBox>("_Profiles")->count(), 2);
}

TEST_F(ProfilesTest, RefusedWriteIsShownAsAnError) {
  // The folder "missing" does not exist, so the file cannot be created. The path must be changed
  // before the window opens.
  files.settings_file = tree.Path("missing/tandemark.dat");
  Open();
  // Drops whatever opening the window showed, so that the comparison below sees the save's box
  // alone.
  messages.shown.clear();
  SetText("_Profiles", "Docs");
  Click("Button5");
  EXPECT_EQ(messages.shown, (std::vector<FakeMessageBoxes::Shown>{
                                {"Error", "Unable to write to " + files.settings_file + "."}}));
}

// Stored Include and Exclude flags, as the text of the file, and the buttons that must be selected
// after loading.
struct SelectionRow {
  const char* name;
  const char* include;
  const char* exclude;
  bool include_selected;
  bool exclude_selected;
};

class MaskModeTest : public FormTest, public ::testing::WithParamInterface<SelectionRow> {};

// The order decides the case where both flags are stored as 1: Exclude is set last and clears
// Include. With both at 0 neither button is selected.
TEST_P(MaskModeTest, IncludeIsSetBeforeExclude) {
  const SelectionRow& row = GetParam();
  WriteSettings({"[State]", "Profiles=P", "[P]", std::string("Include=") + row.include,
                 std::string("Exclude=") + row.exclude});
  Open();
  form->LoadProfile("P");
  EXPECT_EQ(Get<QAbstractButton>("_incFiles")->isChecked(), row.include_selected);
  EXPECT_EQ(Get<QAbstractButton>("_exfiles")->isChecked(), row.exclude_selected);
  // The profile read back from the controls must agree with the button, or the next save would
  // store something else than the window shows.
  EXPECT_EQ(form->ProfileOfControls().include, row.include_selected);
}

INSTANTIATE_TEST_SUITE_P(
    Stored, MaskModeTest,
    ::testing::Values(SelectionRow{"Include", "1", "0", true, false},
                      SelectionRow{"Exclude", "0", "1", false, true},
                      SelectionRow{"BothGiveExclude", "1", "1", false, true},
                      SelectionRow{"NeitherGivesNone", "0", "0", false, false}),
    [](const ::testing::TestParamInfo<SelectionRow>& info) { return info.param.name; });

// An index as stored in the file and the one the radio groups must hold after loading it.
struct IndexRow {
  const char* name;
  int stored;
  int index;
};

class RadioGroupIndexTest : public FormTest, public ::testing::WithParamInterface<IndexRow> {};

// An index past the end becomes the last item, so a stored 7 gives 2 in a group of three, while -1
// stays -1 and selects nothing. One row tests both groups, as Compare and Type get the same
// number.
TEST_P(RadioGroupIndexTest, StoredIndexIsHeldWithinTheGroup) {
  const IndexRow& row = GetParam();
  WriteSettings({"[State]", "Profiles=P", "[P]", "Compare=" + std::to_string(row.stored),
                 "Type=" + std::to_string(row.stored)});
  Open();
  form->LoadProfile("P");
  EXPECT_EQ(Get<RadioGroup>("CompGroup")->itemIndex(), row.index);
  EXPECT_EQ(Get<RadioGroup>("syncgrp")->itemIndex(), row.index);
  for (const char* group : {"CompGroup", "syncgrp"}) {
    for (int item = 0; item < 3; ++item) {
      // Checks the buttons themselves as well as the index. For -1 no item equals the index, so
      // all three must be unchecked.
      EXPECT_EQ(Get<RadioGroup>(group)->button(item)->isChecked(), item == row.index)
          << group << " " << item;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Stored, RadioGroupIndexTest,
                         ::testing::Values(IndexRow{"First", 0, 0}, IndexRow{"Last", 2, 2},
                                           IndexRow{"AboveTheLast", 7, 2},
                                           IndexRow{"BelowZeroSelectsNone", -1, -1}),
                         [](const ::testing::TestParamInfo<IndexRow>& info) {
                           // The row's name becomes part of the test's name, so it must be unique
                           // in its table and made of letters, digits or underscores.
                           return info.param.name;
                         });

TEST_F(ProfilesTest, DeleteRefusedByAReadOnlySettingsFileKeepsTheName) {
  WriteSettings(TwoProfiles(A(), B()));
  Open();
  // The write permission is taken away after the window has read the file, so that opening works
  // and the delete is refused.
  chmod(files.settings_file.c_str(), 0444);
  auto* box = Get<QComboBox>("_Profiles");
  QTest::keyClicks(box->lineEdit(), "Work");

  Click("Button6");

  EXPECT_EQ(messages.shown, (std::vector<FakeMessageBoxes::Shown>{
                                {"Error", "Unable to write to " + files.settings_file + "."}}));
  // The name stays in the list, which keeps the box in step with the file, where the profile still
  // exists.
  EXPECT_EQ(Items(*box), (std::vector<std::string>{"Home", "Work"}));
  EXPECT_EQ(box->currentText(), "Work");
}

// Type=-1 leaves no direction selected. The run still starts and updates the status line, but
// without a direction it has nothing to copy.
TEST_F(ProfilesTest, NoneSelectedInTheGroupsRunsNoPassAndCopiesNothing) {
  tree.WriteFile("a/file.txt", "a");
  WriteSettings({"[State]", "Profiles=P", "Closer=P", "[P]", "Source=" + A(), "Destination=" + B(),
                 "Type=-1", "[P-items]", "/=1"});
  Open();
  SyncNow();
  EXPECT_FALSE(tree.Exists("b/file.txt"));
  EXPECT_NE(Get<QLabel>("Panel1")->text(), "       Last sync:");
}

TEST_F(ProfilesTest, StoredListReplacesTheOneExclHiddenFilesRefilled) {
  tree.MakeFolder("a/on_disk");
  // The stored list and the disk differ on purpose: /gone is stored but not there, and /on_disk is
  // there but not stored. The result shows which of them filled the list.
  WriteSettings(
      {"[State]", "Profiles=P", "[P]", "Source=" + A(), "Hidden=1", "[P-items]", "/=1", "/gone=0"});
  Open();
  // The box must start unticked, or loading Hidden=1 would not change it and no refill would
  // begin.
  ASSERT_FALSE(Get<QAbstractButton>("_Hidden")->isChecked());
  form->LoadProfile("P");
  // The refill that the tick started is abandoned, not merely overtaken.
  Settle();
  EXPECT_TRUE(Get<QAbstractButton>("_Hidden")->isChecked());
  EXPECT_EQ(Entries(*Get<QListWidget>("FolderList")),
            (std::vector<FolderEntry>{{"/", true}, {"/gone", false}}));
}

// The controls are moved off their defaults first, so each default checked below has to be written
// by the load and cannot just be what was there before.
TEST_F(ProfilesTest, ProfileWithoutSectionsGivesEveryDefault) {
  tree.MakeFolder("a/docs");
  Open();
  ChooseRootsAndTickAll();
  SetText("_mask", "*.txt");
  Get<QSpinBox>("MnValue")->setValue(9);
  SetChecked("LogChk", false);
  form->LoadProfile("Nowhere");

  EXPECT_EQ(form->ProfileOfControls(), Profile());
  // A fresh window has this box unticked, so the tick proves that the default of the profile was
  // applied.
  EXPECT_TRUE(Get<QAbstractButton>("_Hidden")->isChecked());
  EXPECT_EQ(Get<QListWidget>("FolderList")->count(), 0);
  EXPECT_TRUE(Get<QAbstractButton>("LogChk")->isChecked());
}

// Hours=99 is cut to 23 and Mins=-4 is raised to 0, the limits of the two spin boxes. A
// hand-edited file thus gives a time that the controls can show.
TEST_F(ProfilesTest, SpinBoxesHoldStoredValuesWithinTheirLimits) {
  WriteSettings({"[State]", "Profiles=P", "[P]", "Hours=99", "Mins=-4"});
  Open();
  form->LoadProfile("P");
  EXPECT_EQ(Get<QSpinBox>("HrValue")->value(), 23);
  EXPECT_EQ(Get<QSpinBox>("MnValue")->value(), 0);
}

}  // namespace
}  // namespace tandemark::testing
