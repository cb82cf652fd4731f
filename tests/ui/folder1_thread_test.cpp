// A run beside the window: lines and progress while it works, Stop, boxes
// in order, ticks and closes during a run, and Preview.
#include <QLabel>
#include <QPushButton>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "engine/fs/attributes.h"
#include "support/tree_snapshot.h"
#include "ui/form_harness.h"
#include "ui/radio_group.h"

namespace tandemark::testing {
namespace {

// The two times lie 600 seconds apart, so a file dated kNew is plainly the newer one of a pair.
constexpr int64_t kOld = Seconds(1'700'000'000);
constexpr int64_t kNew = Seconds(1'700'000'600);
// At a pause of 40 ms each, thirty copies made one after another take at least 1.2 s, which leaves
// time to press Stop in the middle.
constexpr int kFiles = 30;

class ThreadTest : public FormTest {
 protected:
  // Each copy takes a while, so a run lasts long enough to be watched.
  void SlowCopies(std::chrono::milliseconds pause) {
    transfer = [pause](fs::ReadableFile& in, fs::TemporaryFile& out, uint64_t length) {
      std::this_thread::sleep_for(pause);
      return fs::TransferData(in, out, length);
    };
  }

  void WriteManyFiles() const {
    for (int i = 0; i < kFiles; ++i) {
      // The number in the name is also the seed of the contents, so a test can work out what a
      // target should hold from its name alone.
      tree.WriteFile("a/file" + std::to_string(i) + ".txt", PatternBytes(4096, i));
    }
  }

  // Lets the event loop run until `condition` holds; false if the run ended
  // first.
  template <typename Condition>
  bool WhileRunning(Condition condition) const {
    // The wait also ends when the run does, so a run that finishes early fails at once instead of
    // using up the 60 seconds. The condition is then asked again, which tells the two endings
    // apart.
    return QTest::qWaitFor([&] { return condition() || !form->Working(); }, 60'000) && condition();
  }

  // "Sync now" over many slow copies; true once the run has added `lines`
  // lines and still works.
  [[nodiscard]] bool StartSlowRun(std::chrono::milliseconds pause, int lines) {
    // The files and the slow copy have to be in place before Button1 is pressed, as the run starts
    // with that click.
    WriteManyFiles();
    SlowCopies(pause);
    Open();
    ChooseRootsAndTickAll();
    Click("Button1");
    return WhileRunning([&] { return LineCount() >= lines; });
  }

  QString Status() const { return Get<QLabel>("Panel1")->text(); }
  int LineCount() const { return Get<QListWidget>("ListBox1")->count(); }
};

TEST_F(ThreadTest, SlowRunShowsLinesAndProgressBeforeItEnds) {
  WriteManyFiles();
  SlowCopies(std::chrono::milliseconds(40));
  Open();
  ChooseRootsAndTickAll();
  Click("Button1");

  // Nothing waits between the click and these checks, so they show that the click returns while
  // the run is still going.
  EXPECT_TRUE(form->Working());
  EXPECT_EQ(Get<QPushButton>("Button1")->text(), "Stop");
  EXPECT_FALSE(Get<QPushButton>("Button7")->isEnabled());
  // Both must hold at the same moment: a line already listed and the progress text in the status,
  // whose seven leading spaces are part of the text.
  EXPECT_TRUE(WhileRunning([&] {
    return LineCount() > 0 && Status().startsWith("       Looked at ");
  })) << Status().toStdString();
  // The final texts and counts below hold only once Settle has let the run end.
  Settle();

  EXPECT_EQ(LineCount(), kFiles);
  EXPECT_TRUE(Status().startsWith("       Last sync: ")) << Status().toStdString();
  EXPECT_EQ(Get<QPushButton>("Button1")->text(), "Sync now");
  EXPECT_TRUE(Get<QPushButton>("Button7")->isEnabled());
}

TEST_F(ThreadTest, StopEndsTheRunAfterTheFileAtHandWithWholeTargets) {
  // Button1 both starts and stops. Had the run already ended, the click below would start a second
  // one, so the test gives up here unless lines came in time.
  ASSERT_TRUE(StartSlowRun(std::chrono::milliseconds(40), 2));

  Click("Button1");
  Settle();

  const int copied = LineCount();
  EXPECT_LT(copied, kFiles);
  EXPECT_TRUE(Status().startsWith("       Last sync (stopped): ")) << Status().toStdString();
  EXPECT_TRUE(Status().endsWith("Stopped ")) << Status().toStdString();
  int whole = 0;
  // A name starting with ".tandemark-" would be a temporary file left behind. For "file12.txt" the
  // text from position 4 is "12.txt", and stoi reads 12 from it, the seed of that file's contents.
  for (const std::string& name : NamesIn(B())) {
    ASSERT_FALSE(name.starts_with(".tandemark-")) << name;
    const int i = std::stoi(name.substr(4));
    EXPECT_EQ(tree.ReadFile("b/" + name), PatternBytes(4096, i)) << name;
    ++whole;
  }
  // Each finished copy has its one line, so the list and the folder must agree on the count.
  EXPECT_EQ(whole, copied);
  const std::string log = tree.ReadFile("app/tandemark.log");
  EXPECT_NE(log.find("Stopped \r\n"), std::string::npos) << log;
}

TEST_F(ThreadTest, StopNamesTheCopyItAbandonedInTheListAndTheLog) {
  tree.WriteFile("a/big.bin", "new", kNew);
  tree.WriteFile("b/big.bin", "old", kOld);
  // The copy function and the test signal each other through these two flags while both are
  // running, hence atomics.
  std::atomic<bool> copying{false};
  std::atomic<bool> stopped{false};
  // The copy holds until the stop has been asked for, then gives up as an
  // abandoned one does.
  transfer = [&](fs::ReadableFile&, fs::TemporaryFile&, uint64_t) {
    // Tells the test that the run is inside the copy, so that Stop is pressed neither before it
    // nor after it.
    copying = true;
    while (!stopped) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // This result is what turns the entry into a "[Stopped]" line rather than a copied file.
    return ECANCELED;
  };
  Open();
  ChooseRootsAndTickAll();
  Click("Button1");
  ASSERT_TRUE(WhileRunning([&] { return copying.load(); }));

  // The click has to come before the flag is set. The other way round, the copy could give up
  // before any stop had been asked for.
  Click("Button1");
  stopped = true;
  Settle();

  EXPECT_EQ(Lines(*Get<QListWidget>("ListBox1")),
            std::vector<std::string>{"[Stopped] " + B() + "/big.bin"});
  EXPECT_TRUE(WholeStatus().starts_with("       Last sync (stopped): ")) << WholeStatus();
  // The figures are files viewed and files actioned, as the log spells out: big.bin was looked at,
  // but not replaced.
  EXPECT_TRUE(WholeStatus().ends_with(" Files: 1/0 Stopped ")) << WholeStatus();
  EXPECT_EQ(tree.ReadFile("b/big.bin"), "old");
  const std::string log = tree.ReadFile("app/tandemark.log");
  EXPECT_NE(log.find("Files viewed/actioned: 1/0 Stopped \r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\r\n[Stopped] " + B() + "/big.bin\r\n"), std::string::npos) << log;
}

TEST_F(ThreadTest, BoxesComeInOrderAfterTheLinesBeforeThemAndTheRunGoesOn) {
  tree.WriteFile("a/first.txt", "first");
  tree.WriteFile("a/docs/report.doc", "longer and newer", kNew);
  tree.WriteFile("a/later/last.txt", "last");
  // This is the one file present on both sides, so the run has a single replacement to ask about.
  tree.WriteFile("b/docs/report.doc", "older", kOld);
  Open();
  ChooseRootsAndTickAll();
  Get<RadioGroup>("CompGroup")->setItemIndex(0);
  std::vector<std::string> lines_at_box;
  // Runs while the box is open and keeps the lines listed at that moment: first.txt is there
  // already, the replacement is not.
  messages.while_open = [&] { lines_at_box = Lines(*Get<QListWidget>("ListBox1")); };

  SyncNow();

  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].kind, "Confirm");
  EXPECT_TRUE(messages.shown[0].text.starts_with(kConfirmQuestion)) << messages.shown[0].text;
  EXPECT_EQ(lines_at_box, std::vector<std::string>{"[New file] " + B() + "/first.txt"});
  const std::vector<std::string> lines = Lines(*Get<QListWidget>("ListBox1"));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "[Replaced] " + B() + "/docs/report.doc");
  EXPECT_EQ(lines[2], "[New file] " + B() + "/later/last.txt");
}

TEST_F(ThreadTest, TickAndPreviewDuringARunStartNothing) {
  ASSERT_TRUE(StartSlowRun(std::chrono::milliseconds(20), 1));

  // The handlers are called directly. Button7 is disabled during a run, so a click on it would not
  // show what its handler does.
  form->Timer1Timer();
  form->Button7Click();
  Settle();

  EXPECT_EQ(LineCount(), kFiles);
  EXPECT_TRUE(Status().startsWith("       Last sync: ")) << Status().toStdString();
  // The tick and the preview must not have acted as a press of Stop either.
  EXPECT_FALSE(Status().endsWith("Stopped ")) << Status().toStdString();
  // One record: the run's own.
  const std::string log = tree.ReadFile("app/tandemark.log");
  // The first and the last occurrence are the same, so the heading does not appear twice.
  EXPECT_EQ(log.find("SYNCHRONISED: "), log.rfind("SYNCHRONISED: "));
}

TEST_F(ThreadTest, ClosingDuringARunStopsItThenClosesAsUsual) {
  WriteManyFiles();
  SlowCopies(std::chrono::milliseconds(40));
  // The profile named by Closer is shown at start, roots and root tick included, so Button1 can be
  // pressed without choosing anything first.
  WriteSettings({"[State]", "Saved_Files_Folder=", "Profiles=Docs", "Closer=Docs", "[Docs]",
                 "Source=" + A(), "Destination=" + B(), "[Docs-items]", "/=1"});
  Open();
  form->show();
  Click("Button1");
  ASSERT_TRUE(WhileRunning([&] { return LineCount() >= 1; }));

  // The first close is refused because the run is still going. The window closes by itself once
  // the run has stopped, which Settle waits for.
  EXPECT_FALSE(form->close());
  Settle();

  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(Status().endsWith("Stopped ")) << Status().toStdString();
  EXPECT_LT(LineCount(), kFiles);
  const std::string settings = Settings();
  // Height and Log were not in the settings written above, so finding them shows that the delayed
  // close still stored the window's state.
  EXPECT_NE(settings.find("Closer=Docs\r\nHeight=540\r\nLog=1\r\n"), std::string::npos) << settings;
}

// Every file's archive flag, by relative path.
std::map<std::string, bool> ArchiveFlags(const std::string& root) {
  std::map<std::string, bool> flags;
  for (const std::string& path : ListTree(root)) {
    flags[path] = (fs::GetAttributes(root + "/" + path) & kArchiveAttribute) != 0;
  }
  return flags;
}

TEST_F(ThreadTest, PreviewListsWhatARunThenAddsAndChangesNothing) {
  tree.WriteFile("a/new.txt", "new");
  tree.WriteFile("a/docs/report.doc", "newer", kNew);
  tree.WriteFile("b/docs/report.doc", "older", kOld);
  // Equal in contents and time on both sides, so it adds no line to the preview or to the run.
  tree.WriteFile("a/same.txt", "same", kOld);
  tree.WriteFile("b/same.txt", "same", kOld);
  Open();
  ChooseRootsAndTickAll();
  SetChecked("_saveold", true);
  SetChecked("_reset", true);
  // Taken after the window is open and the options are set, so that only what the preview does can
  // make a difference.
  const TreeSnapshot before = SnapshotTree(tree.root());
  const std::map<std::string, bool> flags_before = ArchiveFlags(A());

  Click("Button7");
  Settle();

  const std::vector<std::string> previewed = Lines(*Get<QListWidget>("ListBox1"));
  // The copy aside, the replacement and the new file.
  EXPECT_EQ(previewed.size(), 3u);
  EXPECT_TRUE(WholeStatus().starts_with("       Last preview: ")) << WholeStatus();
  EXPECT_TRUE(WholeStatus().ends_with(" (preview)")) << WholeStatus();
  EXPECT_EQ(SnapshotTree(tree.root()), before);
  EXPECT_EQ(ArchiveFlags(A()), flags_before);
  EXPECT_FALSE(tree.Exists("app/tandemark.log"));

  // The preview left the tree as it was, so the real run starts from the same state and must list
  // the same lines in the same order.
  SyncNow();

  EXPECT_EQ(Lines(*Get<QListWidget>("ListBox1")), previewed);
}

}  // namespace
}  // namespace tandemark::testing
