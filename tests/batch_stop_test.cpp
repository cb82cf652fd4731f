// SIGINT or SIGTERM to a batch run in the middle of a large copy: the run
// stops as Stop does in the window.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/batch_process.h"
#include "support/temp_tree.h"

namespace tandemark::testing {
namespace {

// The source is stamped 600 seconds later than the target, so the run has a newer file to copy
// over an older one.
constexpr int64_t kOld = Seconds(1'700'000'000);
constexpr int64_t kNew = Seconds(1'700'000'600);

struct SignalRow {
  const char* name;
  int signal_number;
};

class BatchStopTest : public ::testing::TestWithParam<SignalRow> {};

TEST_P(BatchStopTest, SignalDuringALargeCopyKeepsTheOldTargetAndLeavesNoTemporary) {
  const int signal_number = GetParam().signal_number;
  TempTree tree;
  // Large enough that the copy takes a good while in 4 MiB chunks.
  const std::string chunk = PatternBytes(4 << 20, 3);
  tree.MakeFolder("a");
  {
    std::ofstream large(tree.Path("a/big.bin"), std::ios::binary);
    // Writes 64 chunks of 4 MiB, 256 MiB in all. The enclosing block closes the stream before
    // SetModified runs, since a flush after it would move the file's time again.
    for (int i = 0; i < 64; ++i) large << chunk;
  }
  tree.SetModified("a/big.bin", kNew);
  tree.WriteFile("b/big.bin", "old", kOld);
  tree.WriteFile("conf/t.dat", BatchSettings(tree.Path("a"), tree.Path("b")));

  ChildProcess child({TANDEMARK_BINARY, "--run", "Run", "--settings", tree.Path("conf/t.dat")},
                     tree.Path("out"), tree.Path("err"));
  ASSERT_TRUE(child.started());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The source being open in the child marks the copy as begun. When the deadline passes first,
  // the loop ends as well and the signal is still sent, so the checks below decide the result.
  while (!HasOpen(child.pid(), tree.Path("a/big.bin")) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  kill(child.pid(), signal_number);
  const ChildOutcome outcome = child.Wait();

  EXPECT_TRUE(outcome.exited) << "ended by signal " << outcome.status;
  // The child has to end by itself with the shell's convention for signals: SIGINT is 2 and gives
  // 130, SIGTERM is 15 and gives 143. A child killed by the signal's default action already fails
  // the check above.
  EXPECT_EQ(outcome.status, 128 + signal_number) << outcome.err;
  EXPECT_EQ(tree.ReadFile("b/big.bin"), "old");
  // The full list is compared, so a temporary file left under another name shows up as a second
  // entry.
  EXPECT_EQ(NamesIn(tree.Path("b")), std::vector<std::string>{"big.bin"});
  const std::vector<std::string> lines = TextLines(outcome.out);
  ASSERT_EQ(lines.size(), 2u) << outcome.out;
  EXPECT_EQ(lines[0], "[Stopped] " + tree.Path("b/big.bin"));
  EXPECT_TRUE(lines[1].ends_with(" Files: 1/0 Stopped ")) << lines[1];
}

INSTANTIATE_TEST_SUITE_P(Signals, BatchStopTest,
                         ::testing::Values(SignalRow{"Interrupt", SIGINT},
                                           SignalRow{"Terminate", SIGTERM}),
                         [](const ::testing::TestParamInfo<SignalRow>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace tandemark::testing
