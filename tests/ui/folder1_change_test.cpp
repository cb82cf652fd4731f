// "Sync on change": the window's runs that follow changes in real folders.
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>

#include "ui/form_harness.h"
#include "ui/radio_group.h"

namespace tandemark::testing {
namespace {

using ChangeTest = FormTest;

constexpr int kCopyLimit = 20'000;  // [ms], the quiet time and a run on a busy machine

// In A <> B the copy into B, seen by B's watch, starts no further run.
TEST_F(ChangeTest, TickingRunsThenCopiesEachSavedFileOnceUntilUnticked) {
  Open();
  ChooseRootsAndTickAll();
  SetText("_mask", "*");
  Get<RadioGroup>("syncgrp")->setItemIndex(2);
  Click("_onchange");
  Settle();
  EXPECT_TRUE(WholeStatus().ends_with("Files: 0/0 watching for changes ")) << WholeStatus();

  tree.WriteFile("a/saved.txt", "content");
  ASSERT_TRUE(QTest::qWaitFor([&] { return tree.Exists("b/saved.txt"); }, kCopyLimit));
  Settle();
  const std::vector<std::string> copied = {"[New file] " + B() + "/saved.txt"};
  EXPECT_EQ(Lines(*Get<QListWidget>("ListBox1")), copied);
  // Were a further run to come, it would have emptied the list by now.
  QTest::qWait(4'000);
  EXPECT_EQ(Lines(*Get<QListWidget>("ListBox1")), copied);

  Click("_onchange");
  tree.WriteFile("a/later.txt", "content");
  QTest::qWait(4'000);
  EXPECT_FALSE(tree.Exists("b/later.txt"));
}

TEST_F(ChangeTest, TheTickIsSavedWithTheProfileAndItsAbsenceReadsAsOff) {
  struct Row {
    const char* stored;
    bool ticked;
  };
  for (const Row& row : {Row{"OnChange=1", true}, Row{"OnChange=0", false}, Row{"", false}}) {
    SCOPED_TRACE(row.stored);
    WriteSettings({"[State]", "Profiles=Docs", "Closer=Docs", "[Docs]", row.stored});
    Open();
    EXPECT_EQ(Get<QCheckBox>("_onchange")->isChecked(), row.ticked);
    Click("Button5");
    EXPECT_NE(Settings().find(std::string("OnChange=") + (row.ticked ? "1" : "0") + "\r\n"),
              std::string::npos)
        << Settings();
    form.reset();
  }
}

}  // namespace
}  // namespace tandemark::testing
