/*
 * Checks the timer that repeats a run: how Button2 switches it, how the hour and minute boxes set
 * its interval, and what a tick does. A table of rows presses the button and compares the timer
 * with both button texts and states, while the later tests change the interval, load a profile or
 * let a tick come. Ticks are made by calling Timer1Timer directly, since the shortest interval is
 * a whole minute. A tick starts a run, so Settle has to follow before its files, log or boxes are
 * looked at.
 */
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include "ui/form_harness.h"

namespace tandemark::testing {
namespace {

using TimerTest = FormTest;

// One row holds what is entered, how often Button2 is pressed and the state expected after the
// last press.
struct StartRow {
  const char* name;
  bool two_roots;
  int hours;
  int minutes;
  int presses;
  bool running;
  int interval;  // [ms]; 0 where the timer was never given one
};

class StartStopTest : public FormTest, public ::testing::WithParamInterface<StartRow> {};

TEST_P(StartStopTest, ButtonSwitchesTheTimerAndShowsItsState) {
  const StartRow& row = GetParam();
  Open();
  SetText("sourcefolder", A());
  // Without two roots, root A is entered twice, and the timer must then refuse to start.
  SetText("destfolder", row.two_roots ? B() : A());
  Get<QSpinBox>("HrValue")->setValue(row.hours);
  Get<QSpinBox>("MnValue")->setValue(row.minutes);

  for (int press = 0; press < row.presses; ++press) Click("Button2");

  const auto* timer = Get<QTimer>("Timer1");
  EXPECT_EQ(timer->isActive(), row.running);
  // Rows with 0 never got as far as setting an interval, so there is nothing to compare.
  if (row.interval > 0) {
    EXPECT_EQ(timer->interval(), row.interval);
  }
  EXPECT_EQ(Get<QPushButton>("Button2")->text(), row.running ? "STOP Timer" : "START Timer");
  EXPECT_EQ(Get<QPushButton>("Button1")->isEnabled(), !row.running);
}

// The interval is (hours * 60 + minutes) * 60,000 ms: 1 h 30 min is 90 minutes, or 5,400,000, and
// 23 h 59 min is 1,439 minutes, or 86,340,000.
INSTANTIATE_TEST_SUITE_P(
    Presses, StartStopTest,
    ::testing::Values(StartRow{"StartsWithTwoRoots", true, 0, 1, 1, true, 60'000},
                      StartRow{"SecondPressStops", true, 0, 1, 2, false, 60'000},
                      StartRow{"ThirdPressStartsAgain", true, 1, 30, 3, true, 5'400'000},
                      StartRow{"LongestInterval", true, 23, 59, 1, true, 86'340'000},
                      StartRow{"ZeroIntervalLeavesItOff", true, 0, 0, 1, false, 0},
                      StartRow{"EqualRootsLeaveItOff", false, 0, 1, 1, false, 0}),
    [](const ::testing::TestParamInfo<StartRow>& info) { return info.param.name; });

TEST_F(TimerTest, NewIntervalKeepsARunningTimerOnAndZeroStopsIt) {
  Open();
  SetText("sourcefolder", A());
  SetText("destfolder", B());
  Click("Button2");
  auto* timer = Get<QTimer>("Timer1");

  Get<QSpinBox>("MnValue")->setValue(5);
  EXPECT_TRUE(timer->isActive());
  EXPECT_EQ(timer->interval(), 300'000);
  // The countdown starts again from the new interval.
  EXPECT_GT(timer->remainingTime(), 240'000);
  // The minutes box still holds 5, so the interval is 125 minutes, or 7,500,000 ms.
  Get<QSpinBox>("HrValue")->setValue(2);
  EXPECT_TRUE(timer->isActive());
  EXPECT_EQ(timer->interval(), 7'500'000);
  EXPECT_FALSE(Get<QPushButton>("Button1")->isEnabled());

  Get<QSpinBox>("HrValue")->setValue(0);
  Get<QSpinBox>("MnValue")->setValue(0);
  EXPECT_FALSE(timer->isActive());
  EXPECT_EQ(Get<QPushButton>("Button2")->text(), "START Timer");
  EXPECT_TRUE(Get<QPushButton>("Button1")->isEnabled());

  // Back above zero, the timer stays off until the button is pressed.
  Get<QSpinBox>("MnValue")->setValue(1);
  EXPECT_FALSE(timer->isActive());
  EXPECT_EQ(timer->interval(), 60'000);
}

TEST_F(TimerTest, ApplyingAProfileSetsTheIntervalButNeverStartsTheTimer) {
  WriteSettings({"[State]", "Profiles=P", "[P]", "Source=" + A(), "Destination=" + B(), "Hours=1",
                 "Mins=15"});
  Open();
  form->LoadProfile("P");
  const auto* timer = Get<QTimer>("Timer1");
  EXPECT_FALSE(timer->isActive());
  // 1 h 15 min is 75 minutes, or 4,500,000 ms, set although the timer is off.
  EXPECT_EQ(timer->interval(), 4'500'000);
  EXPECT_EQ(Get<QPushButton>("Button2")->text(), "START Timer");
}

TEST_F(TimerTest, TickRunsEvenThoughSyncNowIsDisabledAndLogsItAsTimed) {
  tree.WriteFile("a/file.txt", "a");
  Open();
  ChooseRootsAndTickAll();
  Click("Button2");
  ASSERT_FALSE(Get<QPushButton>("Button1")->isEnabled());

  form->Timer1Timer();
  Settle();

  EXPECT_TRUE(tree.Exists("b/file.txt"));
  const std::string log = tree.ReadFile("app/tandemark.log");
  EXPECT_NE(log.find("Timed operation=True\r\n"), std::string::npos) << log;
}

TEST_F(TimerTest, TickEndingInAnErrorLeavesTheTimerOn) {
  tree.WriteFile("a/file.txt", "a");
  Open();
  ChooseRootsAndTickAll();
  // The bracket is never closed, so the mask cannot be used and each run ends in an error box.
  SetText("_mask", "[a");
  Click("Button2");

  // The second tick shows that the first error did not keep later ticks from running: two ticks,
  // two boxes.
  for (int tick = 0; tick < 2; ++tick) {
    form->Timer1Timer();
    Settle();
  }

  EXPECT_EQ(messages.shown.size(), 2u);
  EXPECT_EQ(messages.shown.at(0).kind, "Error");
  EXPECT_TRUE(Get<QTimer>("Timer1")->isActive());
}

}  // namespace
}  // namespace tandemark::testing
