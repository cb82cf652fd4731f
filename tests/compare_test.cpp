/*
 * Checks how two files are judged equal or different: by content, by size and by modification
 * time, along with the errors raised when a file cannot be looked up or opened. The content and
 * size tests build real files in a temporary tree and call the comparison in both orders, so an
 * answer that depends on the argument order fails. The time comparison is tested on plain
 * nanosecond values, with rows on either side of each threshold.
 */
#include "engine/sync/compare.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "engine/sync/sync_error.h"
#include "support/temp_tree.h"

namespace tandemark {
namespace {

using testing::PatternBytes;
using testing::Seconds;
using testing::TempTree;

// The 64-bit operand keeps products such as 5 * kGiB from overflowing, which they would do in a
// 32-bit int.
constexpr uint64_t kGiB = uint64_t{1} << 30;
constexpr char kMissingText[] = "System Error.  Code: 2.\r\nNo such file or directory";

// The string is taken by value, so the caller's copy stays as it was. XOR with 1 changes the byte
// whatever it held; `at` must be below the size.
std::string Flipped(std::string bytes, size_t at) {
  bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
  return bytes;
}

// A file of `size` bytes that takes no disk space.
void MakeSparse(const std::string& path, uint64_t size) {
  // Extending an empty file with ftruncate sets its length without writing data, and the added
  // range reads as zero bytes.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // A failed ASSERT returns from this helper only; the test that called it goes on with its next
  // line.
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0) << path;
  close(fd);
}

// Gives the message of a SyncError, or a fixed text when nothing was thrown, so that a missing
// error fails the comparison with a readable value. An exception of another type is not caught
// here and fails the test.
template <typename Call>
std::string ErrorText(Call call) {
  try {
    call();
  } catch (const SyncError& error) {
    return error.what();
  }
  return "(no error)";
}

TEST(SameContentTest, ComparesEveryByte) {
  // With two buffers making 512 KiB, one holds 256 KiB. The large text of 614,403 bytes therefore
  // fills two and leaves 90,115 bytes for a third, and the flip at 300 KiB, byte 307,200, falls
  // into the second.
  const std::string large = PatternBytes(600 * 1024 + 3, 1);  // not a whole number of buffers
  const std::string whole = PatternBytes(512 * 1024, 1);      // exactly two buffers
  struct Row {
    const char* name;
    std::string source;
    std::string target;
    bool same;
  };
  const Row rows[] = {
      {"equal", "some text\n", "some text\n", true},
      {"both empty", "", "", true},
      {"empty against a zero byte", "", std::string(1, '\0'), false},
      {"zero bytes against zero bytes", std::string(8, '\0'), std::string(8, '\0'), true},
      {"first byte differs", "abc", "xbc", false},
      {"last byte differs", "abc", "abd", false},
      {"target one byte longer", "abc", "abcd", false},
      {"source one byte longer", "abcd", "abc", false},
      {"large equal", large, large, true},
      {"large differs in the last byte", large, Flipped(large, large.size() - 1), false},
      {"large differs in the second buffer", large, Flipped(large, 300 * 1024), false},
      {"whole buffers equal", whole, whole, true},
      {"whole buffers differ at the end", whole, Flipped(whole, whole.size() - 1), false},
      {"large differs in length only", large, large.substr(0, large.size() - 1), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const TempTree tree;
    tree.WriteFile("source", row.source);
    tree.WriteFile("target", row.target);
    EXPECT_EQ(SameContent(tree.Path("source"), tree.Path("target")), row.same);
    EXPECT_EQ(SameContent(tree.Path("target"), tree.Path("source")), row.same);
  }
}

TEST(SameContentTest, FollowsLinksToFiles) {
  const TempTree tree;
  tree.WriteFile("file", "same bytes");
  tree.WriteFile("other", "same bytes");
  // The link's text is relative and is resolved from the folder the link lies in, so the test's
  // working directory does not matter.
  ASSERT_EQ(symlink("file", tree.Path("link").c_str()), 0);
  EXPECT_TRUE(SameContent(tree.Path("link"), tree.Path("other")));
  // Both paths lead to the same file here, which must compare equal to itself.
  EXPECT_TRUE(SameContent(tree.Path("link"), tree.Path("file")));
}

TEST(SameContentTest, MissingFileRaisesTheSystemError) {
  const TempTree tree;
  tree.WriteFile("file", "x");
  // Each side is missing once, since a lookup of only one argument would pass one of these checks.
  EXPECT_EQ(ErrorText([&] { SameContent(tree.Path("absent"), tree.Path("file")); }), kMissingText);
  EXPECT_EQ(ErrorText([&] { SameContent(tree.Path("file"), tree.Path("absent")); }), kMissingText);
}

TEST(SameContentTest, FileThatCannotBeOpenedRaisesWithItsPath) {
  const TempTree tree;
  tree.WriteFile("empty", "");
  // A socket looks up as an empty file, yet opening it fails even for root.
  const std::string socket_path = tree.Path("socket");
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Strictly less, because strcpy also copies the terminating NUL into the fixed array.
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socket_path.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  // Closing the descriptor leaves the name that bind made in the folder, so the path still exists
  // for the calls below.
  close(fd);

  // The other file is empty too, so the sizes agree and cannot settle the answer before the socket
  // has to be opened.
  EXPECT_EQ(ErrorText([&] { SameContent(tree.Path("empty"), socket_path); }),
            "Cannot open file \"" + socket_path + "\". No such device or address");
  EXPECT_EQ(ErrorText([&] { SameContent(socket_path, tree.Path("empty")); }),
            "Cannot open file \"" + socket_path + "\". No such device or address");
}

TEST(SameSizeTest, ComparesFullSizes) {
  struct Row {
    const char* name;
    uint64_t source;
    uint64_t target;
    bool same;
  };
  // The last two rows catch sizes cut to 32 bits: 5 GiB + 7 and 1 GiB + 7 have the same lower 32
  // bits, and those of 4 GiB are zero, like an empty file's.
  const Row rows[] = {
      {"both empty", 0, 0, true},
      {"equal", 1234, 1234, true},
      {"one byte apart", 1234, 1235, false},
      {"equal above 4 GiB", 5 * kGiB + 7, 5 * kGiB + 7, true},
      {"4 GiB apart", 5 * kGiB + 7, kGiB + 7, false},
      {"exactly 4 GiB against empty", 4 * kGiB, 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const TempTree tree;
    MakeSparse(tree.Path("source"), row.source);
    MakeSparse(tree.Path("target"), row.target);
    EXPECT_EQ(SameSize(tree.Path("source"), tree.Path("target")), row.same);
    EXPECT_EQ(SameSize(tree.Path("target"), tree.Path("source")), row.same);
  }
}

TEST(SameSizeTest, ContentPlaysNoPart) {
  const TempTree tree;
  tree.WriteFile("source", "abc");
  tree.WriteFile("target", "xyz");
  EXPECT_TRUE(SameSize(tree.Path("source"), tree.Path("target")));
}

TEST(SameSizeTest, MissingFileRaisesTheSystemError) {
  const TempTree tree;
  tree.WriteFile("file", "x");
  EXPECT_EQ(ErrorText([&] { SameSize(tree.Path("absent"), tree.Path("file")); }), kMissingText);
  EXPECT_EQ(ErrorText([&] { SameSize(tree.Path("file"), tree.Path("absent")); }), kMissingText);
}

TEST(ModifiedTimeOfTest, GivesTheTimeInNanoseconds) {
  const TempTree tree;
  const int64_t time = Seconds(1'700'000'000) + 123'456'789;
  tree.WriteFile("file", "x", time);
  EXPECT_EQ(ModifiedTimeOf(tree.Path("file")), time);
  tree.WriteFile("old", "x");
  // The nanoseconds count forward even when the seconds are negative: -86,400 s and 5 ns is 5 ns
  // after the start of that second, not before it. The two elements are the access and the
  // modification time.
  const timespec before_epoch[2] = {{-86'400, 5}, {-86'400, 5}};
  ASSERT_EQ(utimensat(AT_FDCWD, tree.Path("old").c_str(), before_epoch, 0), 0);
  EXPECT_EQ(ModifiedTimeOf(tree.Path("old")), Seconds(-86'400) + 5);
  EXPECT_EQ(ErrorText([&] { ModifiedTimeOf(tree.Path("absent")); }), kMissingText);
}

TEST(FindOrRaiseTest, GivesTheEntryOrRaises) {
  const TempTree tree;
  tree.WriteFile("file", "12345", Seconds(60));
  const fs::ListingEntry entry = FindOrRaise(tree.Path("file"));
  EXPECT_EQ(entry.name, "file");
  EXPECT_EQ(entry.size, 5u);
  EXPECT_EQ(entry.modified_ns, Seconds(60));
  // A path below a regular file fails with code 20 and not with the code 2 of a missing name, so
  // the system's own reason has to reach the message.
  EXPECT_EQ(ErrorText([&] { FindOrRaise(tree.Path("file/below")); }),
            "System Error.  Code: 20.\r\nNot a directory");
}

TEST(CompareModifiedTest, OneMillisecondDecides) {
  constexpr int64_t kBase = Seconds(1'700'000'000);
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  struct Row {
    const char* name;
    int64_t a;
    int64_t b;
    int result;
  };
  // The result is the sign of a - b once the two are at least 1,000,000 ns apart, and 0 below
  // that. Around the epoch, 500,000 and -499,999 are 999,999 ns apart and so equal, though
  // rounding each down to a millisecond would separate them. The far apart rows differ by more
  // than int64_t can hold, so a plain signed subtraction would overflow.
  const Row rows[] = {
      {"equal", kBase, kBase, 0},
      {"a later by 999,999 ns", kBase + 999'999, kBase, 0},
      {"a earlier by 999,999 ns", kBase, kBase + 999'999, 0},
      {"a later by exactly 1 ms", kBase + 1'000'000, kBase, 1},
      {"a earlier by exactly 1 ms", kBase, kBase + 1'000'000, -1},
      {"a later by a day", kBase + Seconds(86'400), kBase, 1},
      {"a earlier by a day", kBase, kBase + Seconds(86'400), -1},
      {"around the epoch", 500'000, -499'999, 0},
      {"before the epoch", -Seconds(10), -Seconds(10) - 1'000'000, 1},
      {"far apart, a later", kMax, kMin, 1},
      {"far apart, a earlier", kMin, kMax, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(CompareModified(row.a, row.b), row.result);
  }
}

// A coarse file system's step joins the millisecond: times closer than the
// step are the same time, whichever side was rounded.
TEST(CompareModifiedTest, CoarseTimeStepDecides) {
  constexpr int64_t kBase = Seconds(1'700'000'000);
  struct Row {
    const char* name;
    int64_t a;
    int64_t b;
    int64_t resolution;
    int result;
  };
  // The larger of the step and one millisecond is the threshold, not their sum: 2 s apart on a 2 s
  // step already gives 1, while 1.99 s gives 0. With steps of 1 ns and 100 ns the millisecond
  // still decides.
  const Row rows[] = {
      {"FAT copy rounded down by 1.99 s", kBase + 1'990'000'000, kBase, Seconds(2), 0},
      {"FAT copy rounded up by 1.99 s", kBase, kBase + 1'990'000'000, Seconds(2), 0},
      {"changed 2 s later on FAT", kBase + Seconds(2), kBase, Seconds(2), 1},
      {"SFTP copy short by 0.9 s", kBase + 900'000'000, kBase, Seconds(1), 0},
      {"changed 3 s later over SFTP", kBase + Seconds(3), kBase, Seconds(1), 1},
      {"older by 1 s over SFTP", kBase, kBase + Seconds(1), Seconds(1), -1},
      {"a fine step keeps the millisecond", kBase + 1'000'000, kBase, 1, 1},
      {"below the millisecond on a fine step", kBase + 999'999, kBase, 100, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(CompareModified(row.a, row.b, row.resolution), row.result);
  }
}

}  // namespace
}  // namespace tandemark
