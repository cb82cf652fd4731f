/*
 * Opens the main window through the shared form fixture and compares its widgets with fixed
 * expectations: kind, parent, caption, starting value, size, colour, placement and tab order. One
 * table of controls feeds two of the tests: the first compares each row with the live object of
 * that name, and the overlap test reuses the names to collect the widgets whose rectangles it
 * compares. The other tests name the controls they need themselves. Each test opens its own window
 * and does so before looking anything up, since the lookups search that window by object name.
 */
#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QTimer>
#include <set>

#include "ui/folder_field.h"
#include "ui/form_harness.h"
#include "ui/profile_box.h"
#include "ui/radio_group.h"

namespace tandemark::testing {
namespace {

using LayoutTest = FormTest;

// Each cast tries one widget family, so a subclass is caught by its base: check boxes, radio
// buttons and push buttons all answer as QAbstractButton. A control of no listed family, such as a
// list, a spin box, a progress bar or the timer, gives an empty string, which is why those rows of
// the table have "" as caption.
QString CaptionOf(const QObject& control) {
  if (auto* label = qobject_cast<const QLabel*>(&control)) return label->text();
  if (auto* button = qobject_cast<const QAbstractButton*>(&control)) return button->text();
  if (auto* group = qobject_cast<const QGroupBox*>(&control)) return group->title();
  if (auto* edit = qobject_cast<const QLineEdit*>(&control)) return edit->text();
  if (auto* field = qobject_cast<const FolderField*>(&control)) return field->text();
  if (auto* box = qobject_cast<const QComboBox*>(&control)) return box->currentText();
  return QString();
}

// One expected control. The type is the full class name with its namespace, and the parent is
// given by object name, so a control moved into another group box fails its row even if it looks
// the same.
struct ControlRow {
  const char* name;
  const char* type;
  const char* parent;
  const char* caption;
};

// A new control needs a row here to be checked for kind and caption, and the row also enters it in
// the overlap test. "Form1" as parent means the window itself.
const ControlRow kControls[] = {
    {"Label3", "QLabel", "Form1", "Sync A root folder"},
    {"Label4", "QLabel", "Form1", "Sync B root folder"},
    {"Label5", "QLabel", "Form1", "Sub folders (select to include  - double-click to open)"},
    {"ListBox1", "QListWidget", "Form1", ""},
    {"sourcefolder", "tandemark::FolderField", "Form1", ""},
    {"destfolder", "tandemark::FolderField", "Form1", ""},
    {"FolderList", "QListWidget", "Form1", ""},
    {"GroupBox1", "QGroupBox", "Form1", "Timed operation"},
    {"Label1", "QLabel", "GroupBox1", "Hrs"},
    {"Label2", "QLabel", "GroupBox1", "Mins"},
    {"HrValue", "QSpinBox", "GroupBox1", ""},
    {"MnValue", "QSpinBox", "GroupBox1", ""},
    {"Button2", "QPushButton", "GroupBox1", "START Timer"},
    {"syncgrp", "tandemark::RadioGroup", "Form1", "Synchronisation"},
    {"GroupBox2", "QGroupBox", "Form1", "Profiles"},
    {"_Profiles", "tandemark::ProfileBox", "GroupBox2", ""},
    {"Button5", "QPushButton", "GroupBox2", "Save"},
    {"Button6", "QPushButton", "GroupBox2", "Delete"},
    {"GroupBox3", "QGroupBox", "Form1", "File selection"},
    {"_incFiles", "QRadioButton", "GroupBox3", "Include"},
    {"_exfiles", "QRadioButton", "GroupBox3", "Exclude"},
    {"_mask", "QLineEdit", "GroupBox3", "*.*"},
    {"_Hidden", "QCheckBox", "GroupBox3", "Excl hidden files"},
    {"_archive", "QCheckBox", "GroupBox3", "Archive files only"},
    {"_reset", "QCheckBox", "GroupBox3", "Reset archive flag"},
    {"_saveold", "QCheckBox", "GroupBox3", "Save replaced file"},
    {"Panel1", "QLabel", "Form1", "       Last sync:"},
    {"LogChk", "QCheckBox", "Panel1", "Log all actions"},
    {"Button3", "QPushButton", "Panel1", "Open log"},
    {"Button4", "QPushButton", "Panel1", "Clear log"},
    {"_onstart", "QCheckBox", "Form1", "Sync on start"},
    {"_onclose", "QCheckBox", "Form1", "Sync on close"},
    {"_onchange", "QCheckBox", "Form1", "Sync on change"},
    {"Button1", "QPushButton", "Form1", "Sync now"},
    {"Button7", "QPushButton", "Form1", "Preview"},
    {"ProgressBar1", "QProgressBar", "Panel1", ""},
    {"GroupBox4", "QGroupBox", "Form1", ""},
    {"_usetime", "QCheckBox", "GroupBox4", "Use time if size/content dif"},
    {"CompGroup", "tandemark::RadioGroup", "Form1", "Compare files by"},
    {"Timer1", "QTimer", "Form1", ""},
};

// The lookup is for plain QObject, because Timer1 is no widget and would not be found as one.
TEST_F(LayoutTest, EveryControlHasItsKindParentAndCaption) {
  const TForm1& window = Open();
  for (const ControlRow& row : kControls) {
    SCOPED_TRACE(row.name);
    const QObject* control = Find<QObject>(window, row.name);
    // className() gives the object's own class and not a base, so a plain QComboBox in place of
    // the ProfileBox would fail here. EXPECT_STREQ compares the characters; comparing the two
    // pointers would say nothing.
    EXPECT_STREQ(control->metaObject()->className(), row.type);
    // This stops the test on a missing parent, as the next line reads through the pointer.
    ASSERT_NE(control->parent(), nullptr);
    EXPECT_EQ(control->parent()->objectName().toStdString(), row.parent);
    EXPECT_EQ(CaptionOf(*control).toStdString(), row.caption);
  }
}

// These are the values before any profile is loaded, so they can differ from those a profile with
// no stored keys gives: _Hidden starts unticked here, while loading such a profile ticks it.
TEST_F(LayoutTest, ControlsStartAsAFreshWindowShowsThem) {
  const TForm1& window = Open();
  struct Tick {
    const char* name;
    bool checked;
  };
  for (const Tick& tick :
       {Tick{"_incFiles", true}, Tick{"_exfiles", false}, Tick{"_Hidden", false},
        Tick{"_archive", false}, Tick{"_reset", false}, Tick{"_saveold", false},
        Tick{"_onstart", false}, Tick{"_onclose", false}, Tick{"_onchange", false},
        Tick{"_usetime", false}, Tick{"LogChk", true}}) {
    // The name is streamed into the message because all rows share this line, and a failure would
    // otherwise not tell which control it was.
    EXPECT_EQ(Find<QAbstractButton>(window, tick.name)->isChecked(), tick.checked) << tick.name;
  }

  const auto* hours = Find<QSpinBox>(window, "HrValue");
  EXPECT_EQ(hours->value(), 0);
  EXPECT_EQ(hours->minimum(), 0);
  EXPECT_EQ(hours->maximum(), 23);
  const auto* minutes = Find<QSpinBox>(window, "MnValue");
  // The minutes start at 1 although their range begins at 0, so an untouched timer stands at 0
  // hours and 1 minute.
  EXPECT_EQ(minutes->value(), 1);
  EXPECT_EQ(minutes->minimum(), 0);
  EXPECT_EQ(minutes->maximum(), 59);

  const auto* direction = Find<RadioGroup>(window, "syncgrp");
  // The count is asserted and not merely expected, since the lines below index the buttons 0 to 2.
  ASSERT_EQ(direction->count(), 3);
  EXPECT_EQ(direction->button(0)->text(), "A >> B");
  EXPECT_EQ(direction->button(1)->text(), "A << B");
  EXPECT_EQ(direction->button(2)->text(), "A <> B");
  EXPECT_EQ(direction->itemIndex(), 0);
  const auto* compare = Find<RadioGroup>(window, "CompGroup");
  ASSERT_EQ(compare->count(), 3);
  EXPECT_EQ(compare->button(0)->text(), "File size");
  EXPECT_EQ(compare->button(1)->text(), "File content");
  EXPECT_EQ(compare->button(2)->text(), "File last modified");
  // Index 2 is the last item, so a fresh window compares by "File last modified"; tests that need
  // a comparison by size set index 0 themselves.
  EXPECT_EQ(compare->itemIndex(), 2);

  EXPECT_EQ(Find<QListWidget>(window, "ListBox1")->count(), 0);
  EXPECT_EQ(Find<QListWidget>(window, "FolderList")->count(), 0);
  const auto* profiles = Find<QComboBox>(window, "_Profiles");
  EXPECT_EQ(profiles->count(), 0);
  EXPECT_TRUE(profiles->isEditable());
  // An editable box can hold text that is no item, so the empty text is checked apart from the
  // empty list.
  EXPECT_EQ(profiles->currentText(), "");
  EXPECT_FALSE(Find<QTimer>(window, "Timer1")->isActive());
  EXPECT_TRUE(Find<QPushButton>(window, "Button1")->isEnabled());
}

TEST_F(LayoutTest, WindowIsTandemarkOfFixedWidthWithoutMaximise) {
  const TForm1& window = Open();
  EXPECT_EQ(window.windowTitle(), "Tandemark");
  EXPECT_EQ(window.objectName(), "Form1");
  // Equal minimum and maximum are what fix the width at 590. The height has different limits, 405
  // and 540, so it can still be changed within them.
  EXPECT_EQ(window.minimumWidth(), 590);
  EXPECT_EQ(window.maximumWidth(), 590);
  EXPECT_EQ(window.width(), 590);
  EXPECT_EQ(window.minimumHeight(), 405);
  EXPECT_EQ(window.maximumHeight(), 540);
  EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowSystemMenuHint));
}

TEST_F(LayoutTest, RootAndSubfolderLabelsAreBlue) {
  const TForm1& window = Open();
  for (const char* name : {"Label3", "Label4", "Label5"}) {
    // WindowText is the palette role a label draws its text with, so this reads the colour without
    // rendering anything.
    EXPECT_EQ(Find<QLabel>(window, name)->palette().color(QPalette::WindowText),
              QColor(0, 100, 210))
        << name;
  }
}

// Sibling widgets that share pixels would hide or take clicks from one another. Each pair is
// visited in both orders, so one overlap is reported twice.
TEST_F(LayoutTest, NoControlCoversAnother) {
  const TForm1& window = Open();
  // "Sync on start" and "Sync on close" sit in the direction group's area,
  // beside its caption.
  const std::set<std::pair<std::string, std::string>> inside = {{"_onclose", "syncgrp"},
                                                                {"_onstart", "syncgrp"}};
  std::vector<const QWidget*> controls;
  for (const ControlRow& row : kControls) {
    // The cast drops the table's rows that are no widgets, here Timer1, which has no geometry.
    if (const auto* widget = qobject_cast<const QWidget*>(Find<QObject>(window, row.name))) {
      controls.push_back(widget);
    }
  }
  for (const QWidget* one : controls) {
    for (const QWidget* other : controls) {
      // geometry() is relative to the parent, so rectangles can be compared only between children
      // of the same parent. A group box and a control inside it are skipped by the same test.
      if (one == other || one->parent() != other->parent()) continue;
      const std::string a = one->objectName().toStdString();
      const std::string b = other->objectName().toStdString();
      // The allowed pairs are stored in one order only, while the loops produce both, hence the
      // two lookups.
      if (inside.contains({a, b}) || inside.contains({b, a})) continue;
      // Rectangles that merely touch do not intersect: one at x 0 with width 10 covers 0 to 9, so
      // a neighbour starting at x 10 passes.
      EXPECT_FALSE(one->geometry().intersects(other->geometry())) << a << " and " << b;
    }
  }
}

// Walks the focus chain once round and reduces it to control names, then compares that list with
// the expected one. The radio groups are left out of the list and checked by position at the end.
TEST_F(LayoutTest, TabOrderFollowsEachParentsOrder) {
  TForm1& window = Open();
  const std::vector<std::string> expected = {
      "sourcefolder", "destfolder", "FolderList", "HrValue",  "MnValue", "Button2", "_onchange",
      "LogChk",       "Button3",    "Button4",    "ListBox1", "Button7", "Button1", "_Profiles",
      "Button5",      "Button6",    "_incFiles",  "_exfiles", "_mask",   "_Hidden", "_archive",
      "_reset",       "_saveold",   "_onstart",   "_onclose", "_usetime"};
  // A set for the lookups in owner_name. A widget under none of these names, such as a radio item
  // of CompGroup, gets an empty name and is left out of the order.
  const std::set<std::string> named(expected.begin(), expected.end());

  // The chain holds each field's edit box and the spin boxes' inner edits;
  // each is counted as the named control that owns it.
  auto owner_name = [&](QWidget* widget) -> std::string {
    // Climbs from the inner widget towards the window until a listed name turns up. The line edit
    // inside HrValue, for example, is reported as HrValue.
    for (QWidget* at = widget; at != nullptr && at != &window; at = at->parentWidget()) {
      if (named.contains(at->objectName().toStdString())) return at->objectName().toStdString();
    }
    return "";
  };
  std::vector<std::string> order;
  QWidget* start = window.sourcefolder->lineEdit();
  QWidget* widget = start;
  // The chain is a ring, so the walk ends on coming back to its start. The body has to run before
  // the test, because the walk begins on that very widget.
  do {
    // The policy is a set of bits; this one tells whether the Tab key can reach the widget. Labels
    // and group boxes are in the chain too and are passed over here.
    if (widget->focusPolicy() & Qt::TabFocus) {
      const std::string name = owner_name(widget);
      // Neighbours with the same owner count once, so a spin box followed by its own inner edit
      // adds one entry. A control met again after another one would be added a second time and
      // fail the comparison.
      if (!name.empty() && (order.empty() || order.back() != name)) order.push_back(name);
    }
    widget = widget->nextInFocusChain();
  } while (widget != start);
  EXPECT_EQ(order, expected);

  // The radio items come between the subfolder list and the timer, and
  // between the outcome list and "Sync now".
  std::vector<QWidget*> chain;
  // The start widget is not put into the chain, so positions count from the one after it.
  for (widget = start->nextInFocusChain(); widget != start; widget = widget->nextInFocusChain()) {
    chain.push_back(widget);
  }
  auto position = [&](QWidget* wanted) {
    // The result is a distance from the start of the chain, so a smaller number means that Tab
    // reaches the widget earlier.
    return std::find(chain.begin(), chain.end(), wanted) - chain.begin();
  };
  // The first and last items of each group are compared with the controls on either side, which
  // places the whole group between them.
  EXPECT_LT(position(window.FolderList), position(window.CompGroup->button(0)));
  EXPECT_LT(position(window.CompGroup->button(2)), position(window.HrValue));
  EXPECT_LT(position(window.ListBox1), position(window.syncgrp->button(0)));
  EXPECT_LT(position(window.syncgrp->button(2)), position(window.Button1));
}

TEST_F(LayoutTest, FirstShowCentresTheWindowOnTheDesktop) {
  TForm1& window = Open();
  window.show();
  const QRect desktop = window.screen()->availableGeometry();
  // The distance is the sum of the horizontal and vertical offsets. A centre is a whole pixel, so
  // an even and an odd size can differ by one on each axis, and 2 allows for both.
  EXPECT_LE((window.geometry().center() - desktop.center()).manhattanLength(), 2);
}

}  // namespace
}  // namespace tandemark::testing
