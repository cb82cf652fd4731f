// Hostile settings files: "-items" keys that try to lead a run out of its two
// roots with ".." components, "//" sequences, stray spaces, a missing leading
// "/" or a NUL byte that would cut the path short.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "settings/ini_file.h"
#include "settings/profile.h"
#include "support/process_run.h"
#include "support/temp_tree.h"
#include "support/tree_snapshot.h"

namespace tandemark {

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in FolderEntry's
// own namespace and not in the unnamed one below. The quotes make stray spaces in a name visible
// when a comparison fails.
void PrintTo(const FolderEntry& entry, std::ostream* out) {
  *out << "\"" << entry.name << "\"=" << entry.ticked;
}

namespace {

using testing::Seconds;
using testing::TempTree;
using testing::TreeSnapshot;

// Far beyond any sane run of these small trees: only a hang reaches it.
constexpr auto kHangLimit = std::chrono::seconds(30);

struct KeyCase {
  const char* name;
  // A std::string and not a char pointer, because two rows carry a NUL byte that would end a C
  // string early.
  std::string key;                  // as written in the file, before "=1"
  std::optional<std::string> kept;  // the entry's name, or nothing when ignored
};

// Both tests below use this table: one key at a time against LoadProfile, then all keys together
// in a real run. The rows with a NUL pass an explicit length to keep it: "/docs\0/x" is 5 + 1 + 2
// = 8 bytes. A key such as "/.. x" is kept, since the component is a name that merely begins with
// dots.
const KeyCase kKeyCases[] = {
    {"ParentOfRoot", "/..", std::nullopt},
    {"ParentAfterAFolder", "/a/../..", std::nullopt},
    {"ParentAfterADot", "/./..", std::nullopt},
    {"BackToTheRoot", "/a/..", std::nullopt},
    {"BareParent", "..", std::nullopt},
    {"BareParentAndFolder", "../x", std::nullopt},
    {"ParentAfterDoubleSlash", "//..", std::nullopt},
    {"ParentWithTrailingSlash", "/../", std::nullopt},
    {"ParentDeepDown", "/docs/x/../../..", std::nullopt},
    {"ParentWithStraySpaces", "  /..  ", std::nullopt},
    {"ParentCutShortByNul", std::string("/..\0", 4), std::nullopt},
    {"FolderCutShortByNul", std::string("/docs\0/x", 8), std::nullopt},
    {"NoLeadingSlash", "x", std::nullopt},
    {"DoubleSlashInFront", "//docs", "//docs"},
    {"DoubleSlashBehind", "/docs//", "/docs//"},
    {"DotComponent", "/./docs", "/./docs"},
    {"StraySpacesAround", "  /docs  ", "/docs"},
    {"SpaceBeforeDots", "/ ..", "/ .."},
    {"DotsAndSpaceIsAName", "/.. x", "/.. x"},
    {"ThreeDots", "/...", "/..."},
    {"DotsInsideAName", "/x..y", "/x..y"},
};

void PrintTo(const KeyCase& row, std::ostream* out) { *out << row.name; }

class LoadProfileKeyTest : public ::testing::TestWithParam<KeyCase> {};

// The hostile key is written first and "/kept" after it. Finding "/kept" proves that reading went
// on past the bad line; what remains once it is removed is what the key itself produced.
TEST_P(LoadProfileKeyTest, ParentComponentsAndCutsAreIgnored) {
  const KeyCase& row = GetParam();
  TempTree tree;
  tree.WriteFile("tandemark.dat",
                 "[State]\r\nProfiles=P\r\n[P]\r\nSource=/data/a\r\n"
                 "Destination=/data/b\r\n[P-items]\r\n" +
                     row.key + "=1\r\n/kept=1\r\n");
  const IniFile file(tree.Path("tandemark.dat"));
  std::vector<FolderEntry> folders = LoadProfile(file, "P").folders;
  // The lookup compares the tick as well as the name, so an entry "/kept" read as unticked would
  // not count as found.
  const auto after = std::find(folders.begin(), folders.end(), FolderEntry{"/kept", true});
  ASSERT_NE(after, folders.end()) << "reading stopped at the hostile key";
  folders.erase(after);
  std::vector<FolderEntry> expected;
  // The tick is true because the key was written with "=1". For "  /docs  " the list must be one
  // ticked "/docs"; for "/a/.." it must be empty.
  if (row.kept) expected.push_back({*row.kept, true});
  EXPECT_EQ(folders, expected);
}

// The row's name becomes part of the test's name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Keys, LoadProfileKeyTest, ::testing::ValuesIn(kKeyCases),
                         [](const ::testing::TestParamInfo<KeyCase>& info) {
                           return std::string(info.param.name);
                         });

// Root A and root B at different depths in different parents, with canary
// files and folders beside and above them: a key that led outside would copy
// canaries across.
class HostileSettingsRunTest : public ::testing::Test {
 protected:
  HostileSettingsRunTest() {
    tree_.WriteFile("canary.txt", "top", Seconds(1'600'000'000));
    tree_.WriteFile("left/canary-left.txt", "left", Seconds(1'600'000'001));
    tree_.WriteFile("left/sibling/s.txt", "sibling", Seconds(1'600'000'002));
    // This folder and "ax" are where a key would lead if it were glued to root A without a slash:
    // ".." gives "left/a.." and "x" gives "left/ax". The "b.." and "bx" folders do the same for
    // root B.
    tree_.WriteFile("left/a../dots.txt", "dots", Seconds(1'600'000'003));
    tree_.WriteFile("left/ax/ax.txt", "ax", Seconds(1'600'000'004));
    tree_.WriteFile("right/canary-right.txt", "right", Seconds(1'600'000'005));
    tree_.WriteFile("right/deep/canary-deep.txt", "deep", Seconds(1'600'000'006));
    tree_.WriteFile("right/deep/b../dots.txt", "b dots", Seconds(1'600'000'007));
    tree_.WriteFile("right/deep/bx/bx.txt", "bx", Seconds(1'600'000'008));

    tree_.WriteFile("left/a/a.txt", "a", Seconds(1'700'000'000));
    tree_.WriteFile("left/a/docs/d.txt", "d", Seconds(1'700'000'001));
    // No kept key names "/a" or "/docs/x", so these folders must stay in root A alone, although
    // rejected keys mention both.
    tree_.WriteFile("left/a/a/in.txt", "in", Seconds(1'700'000'002));
    tree_.WriteFile("left/a/docs/x/x.txt", "x", Seconds(1'700'000'003));
    tree_.WriteFile("right/deep/b/b.txt", "b", Seconds(1'700'000'004));
    tree_.WriteFile("right/deep/b/docs/e.txt", "e", Seconds(1'700'000'005));
    tree_.MakeFolder("conf");
  }

  std::string A() const { return tree_.Path("left/a"); }
  std::string B() const { return tree_.Path("right/deep/b"); }

  TempTree tree_;
  // The folder handed to RunProcess lies in a tree of its own, so nothing put there can show up in
  // the snapshots of tree_.
  TempTree io_;
};

TEST_F(HostileSettingsRunTest, ARunInBothDirectionsTouchesNothingOutsideTheRoots) {
  std::string items;
  for (const KeyCase& row : kKeyCases) items += row.key + "=1\r\n";
  // Ticks the root itself, which brings the files directly in it into the run, a.txt and b.txt.
  items += "/=1\r\n";
  tree_.WriteFile("conf/tandemark.dat", "[State]\r\nProfiles=P\r\nLog=1\r\n[P]\r\nSource=" + A() +
                                            "\r\nDestination=" + B() +
                                            "\r\nType=2\r\nHidden=0\r\n[P-items]\r\n" + items);
  // Both roots and the settings folder may change in a run, so they are dropped here and again
  // afterwards. Whatever is left has to be identical.
  TreeSnapshot before = testing::SnapshotTree(tree_.root());
  testing::DropSubtree(before, "left/a");
  testing::DropSubtree(before, "right/deep/b");
  testing::DropSubtree(before, "conf");

  const testing::ProcessOutcome run = testing::RunProcess(
      {TANDEMARK_BINARY, "--run", "P", "--settings", tree_.Path("conf/tandemark.dat")}, io_.root(),
      kHangLimit);

  ASSERT_TRUE(run.finished) << "the run hung and was killed";
  EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
  // Nor does any line name a path outside them.
  size_t start = 0;
  while (start < run.out.size()) {
    size_t end = run.out.find('\n', start);
    if (end == std::string::npos) end = run.out.size();
    const std::string line = run.out.substr(start, end - start);
    start = end + 1;
    if (line.starts_with("       Last sync: ")) continue;
    // What follows the tag's closing bracket and space is the path.
    const std::string path = line.substr(line.find("] ") + 2);
    // The slash after each root matters: without it a path in "left/ax" would pass as one in
    // "left/a".
    EXPECT_TRUE(path.starts_with(A() + "/") || path.starts_with(B() + "/")) << line;
    // A path can begin with a root and still climb out of it further on, which the prefix check
    // above would accept.
    EXPECT_EQ(line.find("/../"), std::string::npos) << line;
    // Control bytes in a path are shown as "?", so one here would mean that a key's NUL had
    // reached a path.
    EXPECT_EQ(line.find('?'), std::string::npos) << line;
  }
  TreeSnapshot after = testing::SnapshotTree(tree_.root());
  testing::DropSubtree(after, "left/a");
  testing::DropSubtree(after, "right/deep/b");
  testing::DropSubtree(after, "conf");
  EXPECT_EQ(after, before);
  // The harmless entries name the roots and "docs" below them, nothing more.
  const std::vector<std::string> both = {"a.txt", "b.txt", "docs", "docs/d.txt", "docs/e.txt"};
  std::vector<std::string> in_a;
  for (const auto& [path, description] : testing::SnapshotTree(A())) in_a.push_back(path);
  std::vector<std::string> in_b;
  for (const auto& [path, description] : testing::SnapshotTree(B())) in_b.push_back(path);
  // The snapshot yields its paths in byte order, where "." sorts before "/", hence "a.txt" before
  // "a/in.txt". Root A has gained b.txt and docs/e.txt, and keeps its unticked folders to itself.
  EXPECT_EQ(in_a, (std::vector<std::string>{"a", "a.txt", "a/in.txt", "b.txt", "docs", "docs/d.txt",
                                            "docs/e.txt", "docs/x", "docs/x/x.txt"}));
  EXPECT_EQ(in_b, both);
  EXPECT_TRUE(tree_.Exists("conf/tandemark.log"));
}

}  // namespace
}  // namespace tandemark
