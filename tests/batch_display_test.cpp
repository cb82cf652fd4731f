// The window asked for where there is no display: told, as a batch run would
// be, in place of the toolkit's abort.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/process_run.h"
#include "support/temp_tree.h"

namespace tandemark::testing {
namespace {

TEST(NoDisplayTest, TheWindowIsRefusedWithAPointerToBatchMode) {
  TempTree io;
  const std::vector<std::string> no_display = {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="};
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"--settings", io.Path("t.dat")}}) {
    std::vector<std::string> argv = {TANDEMARK_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    Process process(argv, io.root(), false, no_display);
    const ProcessOutcome outcome = process.Wait(std::chrono::minutes(1));
    EXPECT_EQ(outcome.exit_status, 2) << outcome.err;
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err,
              "No display: to run a profile without the window, use tandemark --run NAME (see "
              "tandemark --help)\n");
  }
}

}  // namespace
}  // namespace tandemark::testing
