// The desktop session ending while the window is open: the program, in a
// child process, gets the signal a logout or a service stop sends and closes
// as its close button would.
#include "ui/session_end.h"

#include <signal.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/batch_process.h"
#include "ui/form_harness.h"

namespace tandemark::testing {
namespace {

// The mask of caught signals from the process's status, 0 when unreadable.
uint64_t CaughtSignals(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("SigCgt:")) return std::stoull(line.substr(7), nullptr, 16);
  }
  return 0;
}

// The process has ended and waits to be reaped.
bool Ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t after_name = text.rfind(") ");
  return after_name == std::string::npos || text.compare(after_name + 2, 1, "Z") == 0;
}

template <typename Condition>
bool WaitUntil(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

struct SignalRow {
  const char* name;
  int signal_number;
};

class SessionEndTest : public FormTest {
 protected:
  // "Docs", shown at start, runs on close; no state stored yet.
  void WriteSyncOnCloseProfile() const {
    tree.WriteFile("a/file.txt", "a");
    WriteSettings({"[State]", "Saved_Files_Folder=", "Profiles=Docs", "Closer=Docs", "[Docs]",
                   "Source=" + A(), "Destination=" + B(), "OnClose=1", "[Docs-items]", "/=1"});
  }
  // The state written and the close-time run done.
  void ExpectClosedAsByTheCloseButton() const {
    const std::string settings = Settings();
    EXPECT_NE(settings.find("Closer=Docs\r\nHeight=540\r\nLog=1\r\n"), std::string::npos)
        << settings;
    EXPECT_EQ(tree.ReadFile("b/file.txt"), "a");
  }
};

class SignalTest : public SessionEndTest, public ::testing::WithParamInterface<SignalRow> {};

TEST_P(SignalTest, SignalClosesTheWindowAsItsCloseButtonDoes) {
  const int signal_number = GetParam().signal_number;
  WriteSyncOnCloseProfile();
  ChildProcess child({TANDEMARK_BINARY, "--settings", files.settings_file}, tree.Path("out"),
                     tree.Path("err"));
  ASSERT_TRUE(child.started());
  const pid_t pid = child.pid();
  const uint64_t bit = uint64_t{1} << (signal_number - 1);
  ASSERT_TRUE(WaitUntil([&] { return (CaughtSignals(pid) & bit) != 0 || Ended(pid); }));

  kill(pid, signal_number);

  if (!WaitUntil([&] { return Ended(pid); })) child.Kill();
  const ChildOutcome outcome = child.Wait();
  EXPECT_TRUE(outcome.exited) << "ended by signal " << outcome.status;
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  ExpectClosedAsByTheCloseButton();
}

TEST_F(SessionEndTest, SessionManagersRequestClosesTheWindowAsItsCloseButtonDoes) {
  WriteSyncOnCloseProfile();
  Open();
  form->show();
  SessionEnd session_end(*form);

  session_end.EndSession();

  EXPECT_FALSE(form->isVisible());
  ExpectClosedAsByTheCloseButton();
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalTest,
                         ::testing::Values(SignalRow{"Term", SIGTERM}, SignalRow{"Hangup", SIGHUP}),
                         [](const ::testing::TestParamInfo<SignalRow>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace tandemark::testing
