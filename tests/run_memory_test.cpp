// A run's memory must not grow with the number of files it handles: the
// outcome lines go out as they come and into the log record through a spool.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/process_run.h"
#include "support/temp_tree.h"
#include "support/tree_snapshot.h"

namespace tandemark {
namespace {

using testing::TempTree;

constexpr int kFilesPerFolder = 100;

// The number of lines of a text ending in line ends.
size_t LineCount(const std::string& text, const std::string& line_end) {
  size_t count = 0;
  for (size_t at = text.find(line_end); at != std::string::npos;
       at = text.find(line_end, at + line_end.size())) {
    ++count;
  }
  return count;
}

// Peak resident memory [KiB] of a logged batch run that copies `files` new
// files, kept in folders of 100 that are all ticked, as a large backup is.
long PeakMemoryOfFirstCopy(int files) {
  TempTree tree;
  std::string items = "/=1\r\n";
  for (int folder = 0; folder < files / kFilesPerFolder; ++folder) {
    const std::string name = "/a folder with a name of some length " + std::to_string(folder);
    items += name + "=1\r\n";
    for (int file = 0; file < kFilesPerFolder; ++file) {
      tree.WriteFile(
          "A" + name + "/a file with a name of some length " + std::to_string(file) + ".txt", "x");
    }
  }
  tree.WriteFile("tandemark.dat",
                 "[State]\r\nProfiles=Run\r\nLog=1\r\n[Run]\r\nSource=" + tree.Path("A") +
                     "\r\nDestination=" + tree.Path("B") + "\r\n[Run-items]\r\n" + items);
  tree.MakeFolder("io");
  testing::Process run({TANDEMARK_BINARY, "--run", "Run", "--settings", tree.Path("tandemark.dat")},
                       tree.Path("io"));
  const testing::ProcessOutcome outcome = run.Wait(std::chrono::minutes(10));
  EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
  // One line per file and the status line; the log record has the file lines.
  EXPECT_EQ(LineCount(outcome.out, "\n"), static_cast<size_t>(files) + 1);
  EXPECT_EQ(LineCount(testing::ReadFileAt(tree.Path("tandemark.log")).value_or(""), "\r\n"),
            static_cast<size_t>(files) + 4);
  return outcome.peak_memory_kib;
}

TEST(RunMemoryTest, TenTimesTheFilesTakeNoMoreMemory) {
  const long five_thousand = PeakMemoryOfFirstCopy(5'000);
  const long fifty_thousand = PeakMemoryOfFirstCopy(50'000);
  std::printf("peak resident memory: %ld KiB for 5,000 files, %ld KiB for 50,000\n", five_thousand,
              fifty_thousand);
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer's allocator keeps memory freed on one thread that another
  // allocated: a few MiB more at 50,000 files that the program does not hold.
  std::printf("the address sanitizer's own memory: figures not compared\n");
#else
  EXPECT_LT(fifty_thousand - five_thousand, 2 * 1024);
#endif
}

}  // namespace
}  // namespace tandemark
