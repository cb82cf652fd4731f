#include "engine/roots/unlisted_folders.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/temp_tree.h"

namespace tandemark {
namespace {

using testing::TempTree;

class UnlistedFoldersTest : public ::testing::Test {
 protected:
  UnlistedFoldersTest() {
    for (const char* folder : {"docs/old", "docs/new", "new/inner", "more", ".cache"}) {
      tree_.MakeFolder(folder);
    }
  }

  std::optional<size_t> Count(const std::vector<FolderEntry>& listed, size_t cap,
                              const StopFlag* stop = nullptr) const {
    return CountUnlistedFolders(tree_.root(), false, listed, cap, stop);
  }

  TempTree tree_;
  const std::vector<FolderEntry> listed_{{"/", true}, {"/docs", false}, {"/docs/old", true}};
};

TEST_F(UnlistedFoldersTest, CountsFoldersTheListLacksUpToMoreThanTheCap) {
  struct Row {
    const char* name;
    std::vector<FolderEntry> listed;
    size_t cap;
    size_t count;
  };
  const Row rows[] = {
      {"every folder listed",
       {{"/", false},
        {"/docs", false},
        {"/docs/new", false},
        {"/docs/old", false},
        {"/more", false},
        {"/new", false},
        {"/new/inner", false}},
       10,
       0},
      {"new folders at every depth", listed_, 10, 4},
      {"exactly the cap", listed_, 4, 4},
      {"more than the cap", listed_, 3, 4},
      {"far more than the cap", listed_, 1, 2},
      {"the root itself is not counted", {{"/docs", false}, {"/docs/old", false}}, 10, 4},
      {"listed folders that are gone count for nothing",
       {{"/", false}, {"/gone", false}, {"/docs/gone", false}},
       10,
       6},
  };
  for (const Row& row : rows) EXPECT_EQ(Count(row.listed, row.cap), row.count) << row.name;
}

TEST_F(UnlistedFoldersTest, HiddenFoldersLeftOutOfTheListAreNotCounted) {
  tree_.WriteFile(".hidden", "more\n");
  EXPECT_EQ(CountUnlistedFolders(tree_.root(), true, listed_, 10, nullptr), 3u);
  EXPECT_EQ(CountUnlistedFolders(tree_.root(), false, listed_, 10, nullptr), 4u);
}

TEST_F(UnlistedFoldersTest, StoppedCountTellsNothing) {
  StopFlag stop{true};
  EXPECT_EQ(Count(listed_, 10, &stop), std::nullopt);
}

TEST_F(UnlistedFoldersTest, RemoteRootIsNotWalked) {
  EXPECT_EQ(CountUnlistedFolders("sftp://nobody@host.invalid/a", false, listed_, 10, nullptr), 0u);
}

}  // namespace
}  // namespace tandemark
