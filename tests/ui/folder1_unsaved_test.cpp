// Options changed since the profile was saved: shown, and never lost on
// close without a word.
#include <qtestspontaneevent.h>

#include <QCloseEvent>
#include <QGroupBox>
#include <QSpinBox>
#include <functional>

#include "ui/form_harness.h"
#include "ui/radio_group.h"
#include "ui/session_end.h"

namespace tandemark::testing {
namespace {

using CloseAnswer = MessageBoxes::CloseAnswer;

class UnsavedTest : public FormTest {
 protected:
  // With this folder the list has two entries, "/" and "/docs", which makes item(1) the one for
  // docs.
  UnsavedTest() { tree.MakeFolder("a/docs"); }

  // "Docs", shown at start, as saved.
  void WriteDocs() const {
    // The root is ticked and docs is not, so ticking docs counts as a change from what was saved.
    WriteSettings({"[State]", "Saved_Files_Folder=", "Profiles=Docs", "Closer=Docs", "[Docs]",
                   "Source=" + A(), "Destination=" + B(), "[Docs-items]", "/=1", "/docs=0"});
  }

  std::string ProfilesCaption() const {
    // Lets waiting events be handled first, so that a caption brought up to date through the event
    // loop is read in its new form.
    QTest::qWait(0);
    return Get<QGroupBox>("GroupBox2")->title().toStdString();
  }
  // As the window manager's close button does: whether the window lets the
  // close go ahead.
  bool PressCloseButton() const {
    QCloseEvent close;
    // Qt marks events from the window system as spontaneous. This helper from Qt's test library
    // sets that mark, which a close made by the program does not have.
    QSpontaneKeyEvent::setSpontaneous(&close);
    // Delivered as it comes, since sending an event marks it as the
    // program's own.
    static_cast<QObject*>(form.get())->event(&close);
    // A close event starts out as accepted, so false means that the window refused it.
    return close.isAccepted();
  }
};

TEST_F(UnsavedTest, EveryKindOfChangeShowsInTheProfilesCaptionUntilSaved) {
  struct Row {
    const char* name;
    std::function<void()> change;
  };
  // Each change is a function because the window is made anew for every row. The widgets are
  // looked up only when the change is carried out.
  const Row rows[] = {
      {"root B", [this] { SetText("destfolder", "/elsewhere"); }},
      {"a tick", [this] { Get<QListWidget>("FolderList")->item(1)->setCheckState(Qt::Checked); }},
      {"the mask", [this] { SetText("_mask", "*"); }},
      {"a check box", [this] { SetChecked("_saveold", true); }},
      {"the direction", [this] { Get<RadioGroup>("syncgrp")->setItemIndex(2); }},
      {"the minutes", [this] { Get<QSpinBox>("MnValue")->setValue(5); }},
      {"another name", [this] { SetText("_Profiles", "Other"); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The row before has saved its change, so the profile is written again to start from the same
    // state.
    WriteDocs();
    Open();
    EXPECT_EQ(ProfilesCaption(), "Profiles");
    row.change();
    EXPECT_EQ(ProfilesCaption(), "Profiles *");

    Click("Button5");

    EXPECT_EQ(ProfilesCaption(), "Profiles");
    // The name is read from the box, since the last row saves under "Other" and not under "Docs".
    EXPECT_TRUE(WholeStatus().ends_with(
        "\nProfile \"" + Get<QComboBox>("_Profiles")->currentText().toStdString() + "\" saved"))
        << WholeStatus();
    form.reset();
  }
}

TEST_F(UnsavedTest, TheCloseButtonAsksWhatBecomesOfUnsavedChanges) {
  struct Row {
    const char* name;
    CloseAnswer answer;
    bool closed;
    // What the settings must hold afterwards: the new folder after Save, the old one after Discard
    // and Cancel.
    std::string destination_stored;
  };
  const Row rows[] = {
      {"Save", CloseAnswer::kSave, true, "/elsewhere"},
      {"Discard", CloseAnswer::kDiscard, true, B()},
      {"Cancel", CloseAnswer::kCancel, false, B()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WriteDocs();
    Open();
    SetText("destfolder", "/elsewhere");
    // The fake box gives this answer when the window asks.
    messages.close_answers = {row.answer};

    const bool closed = PressCloseButton();

    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0],
              (FakeMessageBoxes::Shown{"SaveChanges",
                                       "The options shown differ from the saved profile "
                                       "\"Docs\".\r\nSave them before closing?"}));
    EXPECT_EQ(closed, row.closed);
    EXPECT_NE(Settings().find("Destination=" + row.destination_stored + "\r\n"), std::string::npos)
        << Settings();
    form.reset();
    // The fake boxes outlive the window, so without this the next row would count two questions.
    messages.shown.clear();
  }
}

TEST_F(UnsavedTest, NothingIsAskedWithoutChangesNorWhenTheSessionEnds) {
  WriteDocs();
  Open();
  EXPECT_TRUE(PressCloseButton());

  Open();
  form->show();
  SetText("destfolder", "/elsewhere");
  SessionEnd session_end(*form);
  // The destination has been changed, yet the window must close without a box, since the end of a
  // session leaves nobody to ask.
  session_end.EndSession();
  EXPECT_FALSE(form->isVisible());

  // Covers both halves of the test: the close without changes and the end of the session.
  EXPECT_EQ(messages.shown, std::vector<FakeMessageBoxes::Shown>{});
  // The change is dropped, not silently saved.
  EXPECT_NE(Settings().find("Destination=" + B() + "\r\n"), std::string::npos) << Settings();
}

}  // namespace
}  // namespace tandemark::testing
