// Keyboard and wheel: one tab stop per radio group on its selected item,
// Enter on a focused button, and a wheel that passes over the profile box.
#include <QLineEdit>
#include <QTest>
#include <QWheelEvent>

#include "settings/ini_file.h"
#include "ui/form_harness.h"
#include "ui/profile_box.h"
#include "ui/radio_group.h"

namespace tandemark::testing {
namespace {

class KeysTest : public FormTest {
 protected:
  // The window shown and active, so that keys move focus as they would.
  TForm1& OpenActive() {
    // The window must be shown before it can become active, and activation arrives through the
    // event loop, hence the wait. Until then QApplication::focusWidget() can't be relied on.
    Open();
    form->show();
    QApplication::setActiveWindow(form.get());
    EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
    return *form;
  }

  // Returns void because ASSERT_EQ needs that; a failure leaves only this helper, not the calling
  // test. The check catches a widget that did not take the focus, such as a hidden or disabled
  // one.
  void Focus(QWidget* widget) const {
    widget->setFocus(Qt::OtherFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), widget);
  }
};

// Items are counted from 0. `reached` equals `selected` except when nothing is selected: then Tab
// lands on item 0, and Right goes on to 1.
struct TabRow {
  const char* name;
  const char* group;
  const char* before;  // the control whose Tab reaches the group
  int selected;        // -1: none
  int reached;
  Qt::Key arrow;
  int after_arrow;
};

class TabStopTest : public KeysTest, public ::testing::WithParamInterface<TabRow> {};

TEST_P(TabStopTest, TabReachesTheGroupOnItsSelectedItemAndArrowsMoveWithin) {
  const TabRow& row = GetParam();
  OpenActive();
  auto* group = Get<RadioGroup>(row.group);
  group->setItemIndex(row.selected);
  Focus(Get<QWidget>(row.before));

  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), group->button(row.reached));

  // The arrow goes to the item Tab reached: in CompareByModified, Up from item 2 must put the
  // focus on item 1.
  QTest::keyClick(group->button(row.reached), row.arrow);
  EXPECT_EQ(QApplication::focusWidget(), group->button(row.after_arrow));

  // Tab leaves the group at once, whichever item it was on.
  QTest::keyClick(group->button(row.after_arrow), Qt::Key_Tab);
  EXPECT_NE(QApplication::focusWidget()->parentWidget(), group);
}

INSTANTIATE_TEST_SUITE_P(
    Groups, TabStopTest,
    ::testing::Values(TabRow{"CompareByModified", "CompGroup", "FolderList", 2, 2, Qt::Key_Up, 1},
                      TabRow{"CompareBySize", "CompGroup", "FolderList", 0, 0, Qt::Key_Down, 1},
                      TabRow{"DirectionBToA", "syncgrp", "ListBox1", 1, 1, Qt::Key_Left, 0},
                      TabRow{"NoDirection", "syncgrp", "ListBox1", -1, 0, Qt::Key_Right, 1}),
    [](const ::testing::TestParamInfo<TabRow>& info) { return info.param.name; });

TEST_F(KeysTest, WheelOverTheUnfocusedProfileBoxChangesNothing) {
  // Two profiles with masks of their own give the wheel something to step to, and an applied one
  // would show in the mask.
  WriteSettings({"[State]", "Saved_Files_Folder=", "Profiles=Home,Work", "[Home]", "Mask=*.home",
                 "[Work]", "Mask=*.work"});
  OpenActive();
  auto* mask = Get<QLineEdit>("_mask");
  Focus(mask);
  // The typed text stands for unsaved edits, which applying a profile would overwrite.
  QTest::keyClicks(mask, "typed");
  auto* box = Get<ProfileBox>("_Profiles");

  // One notch of the wheel is 120, negative towards the user. Both directions are tried, as a box
  // with nothing chosen may have an entry to move to in only one of them.
  for (const int step : {-120, 120}) {
    const QPoint centre = box->rect().center();
    QWheelEvent wheel(centre, box->mapToGlobal(centre), {}, {0, step}, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(box, &wheel);
  }

  EXPECT_EQ(box->currentText(), "");
  EXPECT_EQ(mask->text(), "*.*typed");
  EXPECT_EQ(QApplication::focusWidget(), mask);
}

TEST_F(KeysTest, EnterPressesTheFocusedButton) {
  OpenActive();
  SetText("_Profiles", "Docs");
  Focus(Get<QWidget>("Button5"));
  QTest::keyClick(Get<QWidget>("Button5"), Qt::Key_Return);
  // Reads the settings file afresh, so the press must have saved the profile to disk.
  EXPECT_EQ(IniFile(files.settings_file).ReadString("State", "Profiles", ""), "Docs");
}

TEST_F(KeysTest, EnterInTheProfileBoxNeitherAddsNorAppliesAProfile) {
  WriteSettings({"[State]", "Saved_Files_Folder=", "Profiles=Home", "[Home]", "Mask=*.home"});
  OpenActive();
  auto* box = Get<ProfileBox>("_Profiles");
  Focus(box);
  QTest::keyClicks(box, "Ho");
  // Typing "Ho" is enough to apply Home. The mask is changed afterwards so that applying Home
  // again on Enter would be noticed.
  ASSERT_EQ(Get<QLineEdit>("_mask")->text(), "*.home");
  SetText("_mask", "changed");
  QTest::keyClick(box, Qt::Key_Return);
  // Qt tells the main Return key from the keypad's Enter, so both are pressed.
  QTest::keyClick(box, Qt::Key_Enter);

  // A name that is not in the list must be added neither to the box nor to the file, as the list
  // or as a section.
  box->setEditText("New");
  QTest::keyClick(box, Qt::Key_Return);

  EXPECT_EQ(Get<QLineEdit>("_mask")->text(), "changed");
  EXPECT_EQ(box->names(), std::vector<std::string>{"Home"});
  EXPECT_EQ(IniFile(files.settings_file).ReadString("State", "Profiles", ""), "Home");
  EXPECT_TRUE(IniFile(files.settings_file).ReadSection("New").empty());
}

}  // namespace
}  // namespace tandemark::testing
