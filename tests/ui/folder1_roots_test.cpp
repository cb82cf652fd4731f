// A root that a run cannot use is told on the status line, and in a box when
// the user asked for the run; timed and start-up runs open no box.
#include <QLabel>
#include <QTimer>
#include <cstdlib>
#include <ostream>

#include "ui/form_harness.h"

namespace tandemark::testing {
namespace {

// The ways a run can begin. Sync now and Preview are pressed by the user, while the timer and
// start-up act on their own; closing the window counts as asked for, so it opens a box.
enum class Start { kSyncNow, kPreview, kTimer, kOnStart, kOnClose };

// One unusable root and one way of starting the run. The roots are relative to the test's tree,
// and the full path is added to the message only when the test runs.
struct RootRow {
  const char* name;
  Start start;
  const char* root_a;  // below the tree
  const char* root_b;
  const char* message;  // followed by the root's path
  char named;           // the root in the message
  bool box;
};

// GoogleTest finds this by the type of its argument and prints the row's name in failures instead
// of the bytes of the struct.
void PrintTo(const RootRow& row, std::ostream* out) { *out << row.name; }

class RootUnavailableTest : public FormTest, public ::testing::WithParamInterface<RootRow> {
 protected:
  RootUnavailableTest() {
    tree.MakeFolder("usb");
    // The table declares usb as a mount point with noauto, and nothing is mounted there. That
    // makes it an unmounted drive rather than an ordinary empty folder.
    tree.WriteFile("fstab", "/dev/sdz1 " + tree.Path("usb") + " vfat noauto,user 0 0\n");
    setenv("TANDEMARK_FSTAB", tree.Path("fstab").c_str(), 1);
  }
  // The variable belongs to the process, so it must be removed before later tests run.
  ~RootUnavailableTest() override { unsetenv("TANDEMARK_FSTAB"); }
};

TEST_P(RootUnavailableTest, StatusLineTellsItAndABoxOnlyWhenAskedFor) {
  const RootRow& row = GetParam();
  tree.WriteFile("a/file.txt", "a");
  const std::string root_a = tree.Path(row.root_a);
  const std::string root_b = tree.Path(row.root_b);
  // The flags for running on start and on close are written out in both states, so only the case
  // under test triggers a run by itself.
  WriteSettings({"[State]", "Saved_Files_Folder=", "Profiles=Docs", "Closer=Docs", "[Docs]",
                 "Source=" + root_a, "Destination=" + root_b,
                 row.start == Start::kOnStart ? "OnStart=1" : "OnStart=0",
                 row.start == Start::kOnClose ? "OnClose=1" : "OnClose=0", "[Docs-items]", "/=1"});
  Open();

  switch (row.start) {
    case Start::kSyncNow:
      SyncNow();
      break;
    case Start::kPreview:
      Click("Button7");
      Settle();
      break;
    case Start::kTimer:
      Click("Button2");
      // Two ticks show that a failed run neither stops the timer nor opens a box the second time.
      for (int tick = 0; tick < 2; ++tick) {
        form->Timer1Timer();
        Settle();
      }
      EXPECT_TRUE(Get<QTimer>("Timer1")->isActive());
      break;
    case Start::kOnStart:
      Settle();
      break;
    case Start::kOnClose:
      form->show();
      // The close is refused because its run could not use the root, and the window stays open to
      // show the message.
      EXPECT_FALSE(form->close());
      Settle();
      EXPECT_TRUE(form->isVisible());
      break;
  }

  const std::string text = row.message + (row.named == 'A' ? root_a : root_b);
  EXPECT_EQ(WholeStatus(), text);
  std::vector<FakeMessageBoxes::Shown> boxes;
  if (row.box) boxes.push_back({"Error", ErrorBoxText(text).toStdString()});
  EXPECT_EQ(messages.shown, boxes);
  // Creating usb/b would write into the folder beneath the mount point, so usb must still be
  // empty.
  EXPECT_EQ(NamesIn(tree.Path("usb")), std::vector<std::string>{});
  EXPECT_FALSE(tree.Exists("app/tandemark.log"));
}

INSTANTIATE_TEST_SUITE_P(
    Runs, RootUnavailableTest,
    ::testing::Values(
        RootRow{"SyncNow", Start::kSyncNow, "gone", "b", "Root A not found: ", 'A', true},
        RootRow{"Preview", Start::kPreview, "gone", "b", "Root A not found: ", 'A', true},
        RootRow{"TimerTicks", Start::kTimer, "gone", "b", "Root A not found: ", 'A', false},
        RootRow{"OnStart", Start::kOnStart, "gone", "b", "Root A not found: ", 'A', false},
        RootRow{"OnClose", Start::kOnClose, "gone", "b", "Root A not found: ", 'A', true},
        RootRow{"SyncNowIntoAnUnmountedDrive", Start::kSyncNow, "a", "usb/b",
                "Drive not mounted: ", 'B', true},
        RootRow{"TimerTicksIntoAnUnmountedDrive", Start::kTimer, "a", "usb/b",
                "Drive not mounted: ", 'B', false}),
    [](const ::testing::TestParamInfo<RootRow>& info) { return info.param.name; });

}  // namespace
}  // namespace tandemark::testing
