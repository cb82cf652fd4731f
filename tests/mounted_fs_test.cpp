// The file systems of USB sticks, external drives and network folders,
// mounted for tests, and the resolution at which each keeps a modification
// time.
#include "support/mounted_fs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/temp_tree.h"

namespace tandemark {
namespace {

using testing::FsKind;
using testing::MountedFs;
using testing::MountTypeAt;

struct Case {
  FsKind kind;
  const char* mount_type;  // as /proc/self/mountinfo shows it
  int64_t resolution;      // of a modification time [ns]
};

// The resolution is the step to which a stored time is rounded down. It differs by kind, from 100
// ns to two seconds.
const Case kCases[] = {
    {FsKind::kFat, "fuse.fusefat", 2'000'000'000},
    {FsKind::kFat16, "fuse.fusefat", 2'000'000'000},  // as small sticks are formatted
    {FsKind::kExfat, "fuseblk", 1'000'000'000},
    {FsKind::kNtfs, "fuseblk", 100},
    {FsKind::kSshfs, "fuse.sshfs", 1'000'000'000},
};

// The odd second and the uneven nanoseconds make each resolution in the table lose something: the
// two-second step goes back to 1'600'000'000 s, the one-second step drops 987'654'321 ns, and the
// 100 ns step drops 21 ns.
constexpr int64_t kWritten = 1'600'000'001'987'654'321;  // [ns since 1970-01-01 UTC]

class MountedFsTest : public ::testing::TestWithParam<Case> {};

TEST_P(MountedFsTest, KeepsContentAndTimeAtItsResolutionAndGoesAway) {
  const Case& row = GetParam();
  const std::string content = testing::PatternBytes(300'000, 5);
  std::string root;
  {
    MountedFs fs(row.kind);
    // A skip returns from the test, so the checks after the block run only for a kind that was
    // mounted.
    if (!fs.skip_reason().empty()) GTEST_SKIP() << fs.skip_reason();
    root = fs.root();
    EXPECT_EQ(MountTypeAt(root), row.mount_type);
    const std::string path = root + "/file.bin";
    // The temporary stream closes at the end of this statement. The content is thus written before
    // the time is set; a later write would change the time again.
    std::ofstream(path, std::ios::binary) << content;
    const timespec time{kWritten / 1'000'000'000, kWritten % 1'000'000'000};
    const timespec times[2] = {time, time};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << std::strerror(errno);

    ASSERT_TRUE(fs.Remount()) << fs.skip_reason();
    std::ostringstream read;
    read << std::ifstream(path, std::ios::binary).rdbuf();
    // Compared inside EXPECT_TRUE so that a failure does not print 300,000 bytes.
    EXPECT_TRUE(read.str() == content) << "content differs after the remount";
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0) << std::strerror(errno);
    EXPECT_EQ(int64_t{status.st_mtim.tv_sec} * 1'000'000'000 + status.st_mtim.tv_nsec,
              kWritten - kWritten % row.resolution);
  }
  // The block above has ended the life of fs, which must have unmounted the file system and
  // removed its folder.
  EXPECT_EQ(MountTypeAt(root), "");
  EXPECT_FALSE(std::filesystem::exists(root));
}

INSTANTIATE_TEST_SUITE_P(Kinds, MountedFsTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return testing::FsKindName(info.param.kind); });

}  // namespace
}  // namespace tandemark
