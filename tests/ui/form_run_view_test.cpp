// The window's view of a run: progress in the status panel, lines in the
// outcome list.
#include "ui/form_run_view.h"

#include <QLabel>
#include <QProgressBar>
#include <QScrollBar>

#include "ui/form_harness.h"

namespace tandemark::testing {
namespace {

// Puts a FormRunView over bare widgets and a recorder of message boxes, so what it shows can be
// read without the whole window. The controls are children of window, which deletes them. Time
// comes from now, which a test moves by hand, so rates come out exact.
class FormRunViewTest : public ::testing::Test {
 protected:
  FormRunViewTest() {
    panel->setGeometry(0, 470, 590, 35);
    bar->setGeometry(228, 4, 84, 11);
    bar->setRange(0, kProgressSteps);
    // Showing the window also shows its children, except those hidden by hand beforehand, and the
    // bar has to start out hidden.
    bar->hide();
    list->setGeometry(6, 336, 578, 121);
    window.show();
  }

  QWidget window;
  QLabel* panel = new QLabel(&window);
  QProgressBar* bar = new QProgressBar(panel);
  QListWidget* list = new QListWidget(&window);
  FakeMessageBoxes messages;
  TimePoint now = std::chrono::sys_days{std::chrono::January / 5 / 2024};
  // Declared last because it is built from the members above, and so it is gone before the window
  // and its controls. The lambda reads now at each call, so a change to it counts at once.
  FormRunView view{&window, messages, *list, *panel, *bar, [this] { return now; }};
};

TEST_F(FormRunViewTest, QuestionNamesBothFilesWhatDiffersAndWhenEachChanged) {
  // 09:07:12 and 18:00:05 in the tests' zone.
  const TimePoint later = std::chrono::sys_days{std::chrono::January / 5 / 2024} +
                          std::chrono::hours(8) + std::chrono::minutes(7) +
                          std::chrono::seconds(12);
  const TimePoint earlier = std::chrono::sys_days{std::chrono::December / 24 / 2023} +
                            std::chrono::hours(17) + std::chrono::seconds(5);
  struct Row {
    const char* name;
    uint64_t target_size;
    bool content_differs;
    TimePoint source_modified;
    TimePoint target_modified;
    std::string details;
  };
  // The source has 16 bytes in each row. With content_differs set, the text opens with that and
  // leaves out the sizes, which are equal. The last line compares the two times.
  const Row rows[] = {
      {"sizes", 5, false, later, earlier,
       "Source: /data/a/report.doc\r\nSize 16 bytes, modified 01/05/24 09:07:12\r\n"
       "Target: /data/b/report.doc\r\nSize 5 bytes, modified 12/24/23 18:00:05\r\n"
       "The source is newer."},
      {"one byte", 1, false, later, earlier,
       "Source: /data/a/report.doc\r\nSize 16 bytes, modified 01/05/24 09:07:12\r\n"
       "Target: /data/b/report.doc\r\nSize 1 byte, modified 12/24/23 18:00:05\r\n"
       "The source is newer."},
      {"content", 16, true, later, earlier,
       "The content differs.\r\n"
       "Source: /data/a/report.doc\r\nModified 01/05/24 09:07:12\r\n"
       "Target: /data/b/report.doc\r\nModified 12/24/23 18:00:05\r\n"
       "The source is newer."},
      {"target newer", 5, false, earlier, later,
       "Source: /data/a/report.doc\r\nSize 16 bytes, modified 12/24/23 18:00:05\r\n"
       "Target: /data/b/report.doc\r\nSize 5 bytes, modified 01/05/24 09:07:12\r\n"
       "The target is newer."},
      {"same time", 5, false, later, later,
       "Source: /data/a/report.doc\r\nSize 16 bytes, modified 01/05/24 09:07:12\r\n"
       "Target: /data/b/report.doc\r\nSize 5 bytes, modified 01/05/24 09:07:12\r\n"
       "Both were modified at the same time."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The recorder keeps adding to its list and the check below compares the whole list, so the
    // boxes of earlier rows must go.
    messages.shown.clear();
    const DifferingFiles files{"/data/a/report.doc", "/data/b/report.doc", 16,
                               row.target_size,      row.content_differs,  row.source_modified,
                               row.target_modified};

    view.ConfirmSelectByModifiedTime(files);

    EXPECT_EQ(messages.shown,
              (std::vector<FakeMessageBoxes::Shown>{
                  {"Confirm", std::string(kConfirmQuestion) + "\r\n\r\n" + row.details}}));
  }
}

TEST_F(FormRunViewTest, SkippingBoxNamesTheFileOnItsSecondLine) {
  view.ShowSkippingFile("/data/a/report.doc");
  EXPECT_EQ(messages.shown, (std::vector<FakeMessageBoxes::Shown>{
                                {"Information", "Skipping this file.\r\n/data/a/report.doc"}}));
}

TEST_F(FormRunViewTest, ProgressTellsTheCountsAndTheFileInWordsAndForALargeCopyABar) {
  view.ShowProgress({3, 1, "/data/a/report.doc", 0, 0});
  EXPECT_EQ(panel->text(), "       Looked at 3, copied 1: report.doc");
  EXPECT_TRUE(bar->isHidden());

  // 8 of 32 MiB is 25%, which puts the bar at a quarter of its steps.
  view.ShowProgress({4, 1, "/data/a/film.mkv", uint64_t{8} << 20, uint64_t{32} << 20});
  EXPECT_EQ(panel->text(), "       Looked at 4, copied 1: film.mkv\n25%: 8.0 MB of 32.0 MB");
  EXPECT_FALSE(bar->isHidden());
  EXPECT_EQ(bar->value(), kProgressSteps / 4);

  // Follows a large copy on purpose: at 400 bytes in all, the bar and the second line must go away
  // again.
  view.ShowProgress({5, 2, "/data/a/small.txt", 100, 400});
  EXPECT_EQ(panel->text(), "       Looked at 5, copied 2: small.txt");
  EXPECT_TRUE(bar->isHidden());
}

// The rate is that of the copy at hand since it was first seen; a new copy
// starts afresh.
TEST_F(FormRunViewTest, ALargeCopyTellsItsRateAndTimeLeftOnceWatchedASecond) {
  constexpr uint64_t kMiB = uint64_t{1} << 20;
  struct Row {
    const char* name;
    const char* file;
    int64_t after_ms;
    uint64_t done;
    uint64_t total;
    const char* line;
  };
  // Each after_ms counts from the row before and the view is kept between rows, so their order
  // matters. In "minutes" 8 MB came in the 2 s since first sight, so 4 MB/s, and the 712 MB left
  // need 178 s, told as 3 min. In "hours" 19960 MB at 4 MB/s is 4990 s, rounded up to 84 min. In
  // "near the end" the 10 MB left take well under a second, told as 1 s. Percentages are cut, not
  // rounded: 99.95 gives 99.
  const Row rows[] = {
      {"first seen", "/a/film.mkv", 0, 8 * kMiB, 728 * kMiB, "1%: 8.0 MB of 728.0 MB"},
      {"too soon", "/a/film.mkv", 500, 12 * kMiB, 728 * kMiB, "1%: 12.0 MB of 728.0 MB"},
      {"minutes", "/a/film.mkv", 1500, 16 * kMiB, 728 * kMiB,
       "2%: 16.0 MB of 728.0 MB, 4.0 MB/s, 3 min left"},
      {"new copy", "/a/huge.iso", 1000, 0, 20000 * kMiB, "0%: 0 bytes of 19.5 GB"},
      {"hours", "/a/huge.iso", 10000, 40 * kMiB, 20000 * kMiB,
       "0%: 40.0 MB of 19.5 GB, 4.0 MB/s, 1 h 24 min left"},
      {"near the end", "/a/huge.iso", 4000, 19990 * kMiB, 20000 * kMiB,
       "99%: 19.5 GB of 19.5 GB, 1.4 GB/s, 1 s left"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    now += std::chrono::milliseconds(row.after_ms);
    view.ShowProgress({1, 0, row.file, row.done, row.total});
    const QStringList lines = panel->text().split('\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[1].toStdString(), row.line);
  }
}

TEST_F(FormRunViewTest, LongNamesAreShortenedToLeaveTheBarFree) {
  // With no bar shown, the text may run on to the bar's right edge, 228 + 84 = 312.
  view.ShowProgress({1, 0, "/data/" + std::string(300, 'x') + ".txt", 0, 0});
  EXPECT_LE(panel->fontMetrics().horizontalAdvance(panel->text()), bar->x() + bar->width());
  EXPECT_TRUE(panel->text().startsWith("       Looked at 1, copied 0: x"));

  // Now the bar stands beside the first line, which must end by its left edge, 228; the second
  // line runs below the bar and may reach 312.
  view.ShowProgress({1, 0, "/data/" + std::string(300, 'x') + ".bin", 8 << 20, 16 << 20});
  const QStringList lines = panel->text().split('\n');
  ASSERT_EQ(lines.size(), 2);
  EXPECT_LE(panel->fontMetrics().horizontalAdvance(lines[0]), bar->x());
  EXPECT_LE(panel->fontMetrics().horizontalAdvance(lines[1]), bar->x() + bar->width());
}

TEST_F(FormRunViewTest, TheNewestLineStaysInViewUnlessTheUserScrolledAway) {
  std::vector<std::string> lines;
  for (int i = 0; i < 100; ++i) lines.push_back("[New file] /b/" + std::to_string(i));
  view.AddOutcomeLines(lines);
  QScrollBar* scroll = list->verticalScrollBar();
  EXPECT_EQ(scroll->value(), scroll->maximum());

  // Away from the bottom, as when the user reads older lines; the next line must be added without
  // moving the list.
  scroll->setValue(10);
  view.AddOutcomeLines({"[New file] /b/later"});
  EXPECT_EQ(scroll->value(), 10);
  EXPECT_EQ(list->count(), 101);
}

}  // namespace
}  // namespace tandemark::testing
