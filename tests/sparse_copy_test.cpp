// Copies of sparse files (disk images, database files): the holes stay holes
// where the target file system keeps them, and are written as zeros where it
// cannot.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "engine/fs/fs.h"
#include "engine/fs/local/unique_fd.h"
#include "support/mounted_fs.h"
#include "support/temp_tree.h"

namespace tandemark {
namespace {

using fs::UniqueFd;
using testing::kMiB;
using testing::TempTree;

constexpr uint64_t kBlock = 512;  // the unit of st_blocks [bytes]

struct Extent {
  uint64_t offset;  // [bytes]
  uint64_t length;  // [bytes]
};

// A file of `size` bytes holding data only in `extents` (one of them not
// aligned to any block), holes before, between and after them.
void WriteSparse(const std::string& path, uint64_t size, const std::vector<Extent>& extents) {
  const UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  ASSERT_GE(fd.get(), 0) << path << ": " << std::strerror(errno);
  for (const Extent& extent : extents) {
    const std::string data = testing::PatternBytes(extent.length, extent.offset);
    ASSERT_EQ(pwrite(fd.get(), data.data(), data.size(), static_cast<off_t>(extent.offset)),
              static_cast<ssize_t>(data.size()));
  }
  ASSERT_EQ(ftruncate(fd.get(), static_cast<off_t>(size)), 0);
}

struct stat StatusOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(stat(path.c_str(), &status), 0) << path << ": " << std::strerror(errno);
  return status;
}

// Whether two files hold the same bytes, read a piece at a time so that large
// files need no memory of their size.
bool SameContent(const std::string& one, const std::string& other) {
  const UniqueFd first(open(one.c_str(), O_RDONLY | O_CLOEXEC));
  const UniqueFd second(open(other.c_str(), O_RDONLY | O_CLOEXEC));
  if (first.get() < 0 || second.get() < 0) return false;
  std::string left(kMiB, '\0');
  std::string right(kMiB, '\0');
  for (;;) {
    const ssize_t count = read(first.get(), left.data(), left.size());
    if (count < 0 || read(second.get(), right.data(), right.size()) != count) return false;
    if (count == 0) return true;
    if (std::memcmp(left.data(), right.data(), static_cast<size_t>(count)) != 0) return false;
  }
}

TEST(SparseCopyTest, HolesStayHoles) {
  constexpr uint64_t kSize = 64 * kMiB;
  constexpr uint64_t kExtent = kMiB;
  const TempTree tree;
  WriteSparse(tree.Path("image"), kSize,
              {{4 * kMiB, kExtent}, {30 * kMiB + 100, kExtent - 50}, {60 * kMiB, kExtent}});
  if (HasFatalFailure()) return;
  const struct stat source = StatusOf(tree.Path("image"));
  if (uint64_t(source.st_blocks) * kBlock >= kSize / 2) {
    GTEST_SKIP() << "the temporary folder's file system keeps no holes";
  }

  const fs::CopyResult result = fs::CopyFile(tree.Path("image"), tree.Path("copy"));
  ASSERT_TRUE(result.ok) << result.reason;
  const struct stat copy = StatusOf(tree.Path("copy"));
  EXPECT_EQ(copy.st_size, source.st_size);
  EXPECT_LE(uint64_t(copy.st_blocks), uint64_t(source.st_blocks) + kExtent / kBlock);
  EXPECT_TRUE(SameContent(tree.Path("image"), tree.Path("copy")));
}

TEST(SparseCopyTest, OnFatTheCopyIsWholeAndEqual) {
  constexpr uint64_t kSize = 8 * kMiB;
  const TempTree tree;
  WriteSparse(tree.Path("image"), kSize,
              {{kMiB, 64 * 1024}, {3 * kMiB + 7, 100'000}, {6 * kMiB, kMiB}});
  if (HasFatalFailure()) return;
  testing::MountedFs fat(testing::FsKind::kFat);
  if (!fat.skip_reason().empty()) GTEST_SKIP() << fat.skip_reason();

  const fs::CopyResult result = fs::CopyFile(tree.Path("image"), fat.root() + "/image");
  ASSERT_TRUE(result.ok) << result.reason;
  ASSERT_TRUE(fat.Remount()) << fat.skip_reason();
  EXPECT_EQ(StatusOf(fat.root() + "/image").st_size, static_cast<off_t>(kSize));
  EXPECT_TRUE(SameContent(tree.Path("image"), fat.root() + "/image"));
  // FAT keeps no holes: the file system stored every zero.
  const UniqueFd copy(open((fat.root() + "/image").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_GE(copy.get(), 0);
  EXPECT_EQ(lseek(copy.get(), 0, SEEK_HOLE), static_cast<off_t>(kSize));
  EXPECT_GE(uint64_t(StatusOf(fat.root() + "/image").st_blocks) * kBlock, kSize);
}

}  // namespace
}  // namespace tandemark
