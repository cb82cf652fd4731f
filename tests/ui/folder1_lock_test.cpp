// While another run of the shown profile holds its lock, the window starts
// none of its own: "Sync now" says so in a box, a timer's turn on the
// status line, and a preview, which writes nothing, goes ahead.
#include <unistd.h>

#include <QLabel>
#include <QListWidget>

#include "settings/profile_lock.h"
#include "ui/form_harness.h"

namespace tandemark::testing {
namespace {

using LockTest = FormTest;

TEST_F(LockTest, AnotherRunOfTheProfileKeepsTheWindowsRunsFromStarting) {
  tree.WriteFile("a/f.txt", "text");
  WriteSettings({"[State]", "Profiles=Docs", "Closer=Docs", "[Docs]", "Source=" + A(),
                 "Destination=" + B(), "[Docs-items]", "/=1"});
  Open();
  std::string holder;
  ProfileLock other = ProfileLock::Take(files.settings_file, "Docs", holder);
  ASSERT_TRUE(other.held());
  const std::string said =
      "Profile Docs is already being synchronised (process " + std::to_string(getpid()) + ")";

  SyncNow();
  EXPECT_EQ(messages.shown, (std::vector<FakeMessageBoxes::Shown>{{"Information", said}}));
  form->Timer1Timer();
  Settle();
  EXPECT_EQ(Get<QLabel>("Panel1")->text().toStdString(), said);
  EXPECT_EQ(messages.shown.size(), 1u);
  EXPECT_FALSE(tree.Exists("b/f.txt"));

  Click("Button7");
  Settle();
  EXPECT_EQ(Get<QListWidget>("ListBox1")->count(), 1);
  EXPECT_FALSE(tree.Exists("b/f.txt"));

  other = ProfileLock();
  SyncNow();
  EXPECT_EQ(tree.ReadFile("b/f.txt"), "text");
  EXPECT_EQ(messages.shown.size(), 1u);
}

}  // namespace
}  // namespace tandemark::testing
