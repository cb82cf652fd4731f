// Two runs of one profile never work at once, whichever processes start
// them: a second --run is refused, a --watch waits its turn, and a killed
// run's lock goes with it.
#include "settings/profile_lock.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/batch_process.h"
#include "support/temp_tree.h"

namespace tandemark::testing {
namespace {

constexpr auto kPatience = std::chrono::seconds(60);

// Tries the condition before the deadline, so one that already holds returns at once. The short
// pause matters: the test has to catch a copy while its file is still open. Returns false after
// about sixty seconds, which callers turn into a failure.
bool WaitUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

class ProfileLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.MakeFolder("a");
    std::ofstream large(tree_.Path("a/big.bin"), std::ios::binary);
    const std::string chunk = PatternBytes(4 << 20, 5);
    // Sixteen chunks of 4 MiB make 64 MiB, enough for the copy to be seen and stopped before it
    // ends.
    for (int i = 0; i < 16; ++i) large << chunk;
    large.close();
    tree_.WriteFile("conf/t.dat", BatchSettings(tree_.Path("a"), tree_.Path("b")));
  }

  std::vector<std::string> Args(const char* mode, const char* profile = "Run") const {
    return {TANDEMARK_BINARY, mode, profile, "--settings", tree_.Path("conf/t.dat")};
  }
  ChildOutcome RunOnce(const std::vector<std::string>& argv) const {
    return RunProgram(argv, tree_.Path("once.out"), tree_.Path("once.err"));
  }

  TempTree tree_;
};

TEST_F(ProfileLockTest, ASecondRunWaitsForTheFirstOrIsRefused) {
  ChildProcess first(Args("--run"), tree_.Path("first.out"), tree_.Path("first.err"));
  ASSERT_TRUE(first.started());
  // Held in the middle of its copy, with the lock.
  ASSERT_TRUE(WaitUntil([&] { return HasOpen(first.pid(), tree_.Path("a/big.bin")); }));
  // A stopped process keeps its open files and its lock, so the first run can neither finish nor
  // let go while the others are tried.
  kill(first.pid(), SIGSTOP);
  const std::string said =
      "Profile Run is already being synchronised (process " + std::to_string(first.pid()) + ")\n";

  // Profile names are matched without regard to case, so "RUN" meets the same lock. The message
  // still spells the name "Run".
  for (const char* name : {"Run", "RUN"}) {
    SCOPED_TRACE(name);
    const ChildOutcome refused = RunOnce(Args("--run", name));
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, said);
    EXPECT_EQ(refused.out, "");
  }
  // A dry run is not refused, even while the lock is held.
  const ChildOutcome dry = RunOnce(
      {TANDEMARK_BINARY, "--run", "Run", "--dry-run", "--settings", tree_.Path("conf/t.dat")});
  EXPECT_EQ(dry.status, 0) << dry.err;

  ChildProcess watch(Args("--watch"), tree_.Path("watch.out"), tree_.Path("watch.err"));
  // The other process creates and fills this file in its own time, so the wait is for the file to
  // exist and then for the complete message.
  ASSERT_TRUE(WaitUntil([&] {
    return tree_.Exists("watch.err") && tree_.ReadFile("watch.err") == said;
  })) << tree_.ReadFile("watch.err");
  EXPECT_EQ(tree_.ReadFile("watch.out"), "");

  // Killed, the first run lets go at once: the watch runs.
  first.Kill();
  first.Wait();
  ASSERT_TRUE(
      WaitUntil([&] { return tree_.ReadFile("watch.out").find(" Files: ") != std::string::npos; }));
  // The full 64 MiB shows that the watch completed the copy its killed predecessor had left
  // unfinished.
  EXPECT_EQ(tree_.ReadFile("b/big.bin").size(), size_t{64} << 20);
  kill(watch.pid(), SIGTERM);
  const ChildOutcome watched = watch.Wait();
  // 143 is 128 + 15, the usual status for an end by SIGTERM.
  EXPECT_EQ(watched.status, 143) << watched.err;

  const ChildOutcome next = RunOnce(Args("--run"));
  EXPECT_EQ(next.status, 0) << next.err;
}

TEST(ProfileLockNameTest, EachProfileHasALockOfItsOwn) {
  TempTree tree;
  const std::string settings = tree.Path("tandemark.dat");
  std::string holder;
  // This lock has to live through the checks below. Locks conflict even within one process, so
  // "docs" is refused and holder receives this process's own number.
  const ProfileLock docs = ProfileLock::Take(settings, "Docs", holder);
  ASSERT_TRUE(docs.held());
  EXPECT_FALSE(ProfileLock::Take(settings, "docs", holder).held());
  EXPECT_EQ(holder, std::to_string(getpid()));
  EXPECT_TRUE(ProfileLock::Take(settings, "Photos", holder).held());
  EXPECT_EQ(holder, "");
  // Not held and an empty holder together mean that no lock could be made; a refusal names the
  // holder instead.
  EXPECT_FALSE(ProfileLock::Take(tree.Path("gone/tandemark.dat"), "Docs", holder).held());
  EXPECT_EQ(holder, "") << "no lock file can be made: the run goes ahead unlocked";
}

}  // namespace
}  // namespace tandemark::testing
