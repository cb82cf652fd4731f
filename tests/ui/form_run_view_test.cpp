// The window's view of a run: progress in the status panel, lines in the
// outcome list.
#include "ui/form_run_view.h"

#include <QLabel>
#include <QProgressBar>
#include <QScrollBar>

#include "ui/form_harness.h"

namespace tandemark::testing {
namespace {

class FormRunViewTest : public ::testing::Test {
 protected:
  FormRunViewTest() {
    panel->setGeometry(0, 470, 590, 35);
    bar->setGeometry(228, 10, 84, 15);
    bar->setRange(0, kProgressSteps);
    bar->hide();
    list->setGeometry(6, 336, 578, 121);
    window.show();
  }

  QWidget window;
  QLabel* panel = new QLabel(&window);
  QProgressBar* bar = new QProgressBar(panel);
  QListWidget* list = new QListWidget(&window);
  FakeMessageBoxes messages;
  FormRunView view{&window, messages, *list, *panel, *bar};
};

TEST_F(FormRunViewTest, ProgressShowsTheCountsTheFileAndForALargeCopyABar) {
  view.ShowProgress({3, 1, "/data/a/report.doc", 0, 0});
  EXPECT_EQ(panel->text(), "       Files: 3/1  report.doc");
  EXPECT_TRUE(bar->isHidden());

  view.ShowProgress({4, 1, "/data/a/film.mkv", uint64_t{8} << 20, uint64_t{32} << 20});
  EXPECT_EQ(panel->text(), "       Files: 4/1  film.mkv");
  EXPECT_FALSE(bar->isHidden());
  EXPECT_EQ(bar->value(), kProgressSteps / 4);

  view.ShowProgress({5, 2, "/data/a/small.txt", 100, 400});
  EXPECT_TRUE(bar->isHidden());
}

TEST_F(FormRunViewTest, LongNamesAreShortenedToLeaveTheBarFree) {
  view.ShowProgress({1, 0, "/data/" + std::string(300, 'x') + ".txt", 0, 0});
  EXPECT_LE(panel->fontMetrics().horizontalAdvance(panel->text()), bar->x());
  EXPECT_TRUE(panel->text().startsWith("       Files: 1/0  x"));
}

TEST_F(FormRunViewTest, TheNewestLineStaysInViewUnlessTheUserScrolledAway) {
  std::vector<std::string> lines;
  for (int i = 0; i < 100; ++i) lines.push_back("[New file] /b/" + std::to_string(i));
  view.AddOutcomeLines(lines);
  QScrollBar* scroll = list->verticalScrollBar();
  EXPECT_EQ(scroll->value(), scroll->maximum());

  scroll->setValue(10);
  view.AddOutcomeLines({"[New file] /b/later"});
  EXPECT_EQ(scroll->value(), 10);
  EXPECT_EQ(list->count(), 101);
}

}  // namespace
}  // namespace tandemark::testing
