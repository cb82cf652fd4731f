// Root B on a small file system of its own that the run fills up.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/batch_process.h"
#include "support/temp_tree.h"

namespace tandemark {
namespace {

using testing::ChildOutcome;
using testing::NamesIn;
using testing::PatternBytes;
using testing::Seconds;
using testing::TempTree;

// The two times lie 60 seconds apart, so a target's modification time shows whether it is still
// the old file or the new copy.
constexpr int64_t kOld = Seconds(1'700'000'000);
constexpr int64_t kNew = kOld + Seconds(60);
constexpr size_t kKiB = 1024;  // [bytes]

// The tmpfs covers only folder b. Settings, sources and the captured output stay outside it, so
// filling root B cannot disturb them.
class FullDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.MakeFolder("a");
    tree_.MakeFolder("b");
    tree_.MakeFolder("conf");
    if (mount("tandemark-test", B().c_str(), "tmpfs", 0, "size=2m") != 0) {
      GTEST_SKIP() << "cannot mount a 2 MiB tmpfs as root B (" << std::strerror(errno)
                   << "); the full-disk test needs root or CAP_SYS_ADMIN";
    }
    // Set only once the mount holds: TearDown also runs after a skip, and must not unmount then.
    mounted_ = true;
  }

  void TearDown() override {
    // MNT_DETACH unmounts even while something still uses the mount. TearDown runs before tree_ is
    // destroyed, so b is a plain folder again by then.
    if (mounted_) umount2(B().c_str(), MNT_DETACH);
  }

  std::string B() const { return tree_.Path("b"); }

  ChildOutcome Run() const {
    return testing::RunProgram(
        {TANDEMARK_BINARY, "--run", "Run", "--settings", tree_.Path("conf/tandemark.dat")},
        io_.Path("out"), io_.Path("err"));
  }

  TempTree tree_;
  TempTree io_;
  bool mounted_ = false;
};

TEST_F(FullDiskTest, CopiesThatDoNotFitFailWholeAndTheNextRunCompletesThem) {
  // 2.8 MiB to bring over, 1.25 MiB free: the old target and a file that is
  // not synchronised take the rest.
  std::map<std::string, std::string> sources;
  // Three of these files take 1152 of the 1280 KiB free, leaving 128, so a fourth cannot fit.
  for (int file = 0; file < 6; ++file) {
    sources["n" + std::to_string(file) + ".bin"] = PatternBytes(384 * kKiB, 'a' + file);
  }
  sources["kept.bin"] = PatternBytes(512 * kKiB, 'k');
  for (const auto& [name, content] : sources) tree_.WriteFile("a/" + name, content, kNew);
  const std::string old_kept = PatternBytes(256 * kKiB, 'o');
  const std::string other = PatternBytes(512 * kKiB, 'x');
  tree_.WriteFile("b/kept.bin", old_kept, kOld);
  tree_.WriteFile("b/other.dat", other, kOld);
  tree_.WriteFile("conf/tandemark.dat", testing::BatchSettings(tree_.Path("a"), B()));

  const ChildOutcome first = Run();
  EXPECT_TRUE(first.exited && first.status == 1) << first.status << " " << first.err;
  std::vector<std::string> lines = testing::TextLines(first.out);
  ASSERT_FALSE(lines.empty());
  // The last line is the summary; once it is taken off, each remaining line must report one file.
  const std::string status_line = lines.back();
  lines.pop_back();
  std::vector<std::string> failed;
  for (const std::string& line : lines) {
    std::smatch match;
    // The groups are tag, folder up to the last slash, name, and an optional reason that keeps its
    // leading space, as in "[Failed] ", ".../b/", "n3.bin", " (No space left on device)".
    ASSERT_TRUE(std::regex_match(
        line, match,
        std::regex(R"((\[New file\] |\[Replaced\] |\[Failed\] )(.*/)([^/ ]+)( \(.*\))?)")))
        << line;
    const std::string tag = match[1].str();
    const std::string name = match[3].str();
    // This must stop the test on an unknown name, because sources[name] below would insert an
    // empty entry and distort the later counts.
    ASSERT_TRUE(sources.contains(name)) << line;
    EXPECT_EQ(match[2].str(), B() + "/") << line;
    if (tag == "[Failed] ") {
      EXPECT_EQ(match[4].str(), " (No space left on device)") << line;
      failed.push_back(name);
      if (name == "kept.bin") {
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing hundreds of KiB.
        EXPECT_TRUE(tree_.ReadFile("b/kept.bin") == old_kept) << "old target not kept";
        EXPECT_EQ(tree_.Modified("b/kept.bin"), kOld);
      } else {
        EXPECT_FALSE(tree_.Exists("b/" + name)) << "partial target left: " << name;
      }
    } else {
      EXPECT_EQ(tag, name == "kept.bin" ? "[Replaced] " : "[New file] ") << line;
      EXPECT_TRUE(tree_.ReadFile("b/" + name) == sources[name]) << "incomplete target: " << name;
      EXPECT_EQ(tree_.Modified("b/" + name), kNew) << name;
    }
  }
  EXPECT_EQ(lines.size(), sources.size()) << first.out;
  ASSERT_FALSE(failed.empty()) << "everything fitted; the test proves nothing";
  EXPECT_TRUE(status_line.ends_with("Failed: " + std::to_string(failed.size()) + " "))
      << status_line;
  // Catches temporary files a failed copy leaves behind, which no output line would reveal.
  for (const std::string& name : NamesIn(B())) {
    EXPECT_TRUE(name == "other.dat" || sources.contains(name)) << "left in root B: " << name;
  }
  EXPECT_TRUE(tree_.ReadFile("b/other.dat") == other);

  // A remount changes the size limit but keeps the contents, so the second run starts from what
  // the first one left.
  ASSERT_EQ(mount(nullptr, B().c_str(), nullptr, MS_REMOUNT, "size=8m"), 0) << std::strerror(errno);
  const ChildOutcome second = Run();
  EXPECT_TRUE(second.exited && second.status == 0) << second.status << " " << second.err;
  std::vector<std::string> expected;
  // Only the files that failed may appear, in the order the first run reported them; a file copied
  // again would break the comparison.
  for (const std::string& name : failed) {
    expected.push_back((name == "kept.bin" ? "[Replaced] " : "[New file] ") + B() + "/" + name);
  }
  lines = testing::TextLines(second.out);
  ASSERT_FALSE(lines.empty());
  lines.pop_back();
  EXPECT_EQ(lines, expected);
  for (const auto& [name, content] : sources) {
    EXPECT_TRUE(tree_.ReadFile("b/" + name) == content) << name;
  }
  // The seven sources plus other.dat make eight entries.
  EXPECT_EQ(NamesIn(B()).size(), sources.size() + 1);
}

}  // namespace
}  // namespace tandemark
