/*
 * Checks the walk that lists the folders below a root, and the name order it lists them in. Each
 * walk test builds a small tree on disk, then compares the whole returned list, so a missing,
 * repeated or misplaced folder fails it. CollectSubFolders gives names with the root in front,
 * RelativeSubFolders the same folders starting at "/"; in both the root itself comes first. The
 * remaining arguments leave out hidden folders, stop the walk or limit it.
 */
#include "engine/roots/subfolders.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/temp_tree.h"

namespace tandemark {
namespace {

using testing::TempTree;

using Names = std::vector<std::string>;

// The target is stored as given and need not exist; a relative one is resolved from the folder
// that holds the link.
void Link(const std::string& target, const std::string& path) {
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
}

TEST(FolderNameLessTest, FoldsOnlyAToZAndBreaksTiesByBytes) {
  struct Row {
    const char* name;
    std::string a;
    std::string b;
    bool less;
  };
  // Folding goes to lower case: "[" (0x5B) sorts before "a" (0x61) but would sort after "A"
  // (0x41). Bytes decide only when the folded names are equal, so "Ab" is not less than "aA":
  // folded, "ab" comes after "aa", although plain byte order says the opposite.
  const Row rows[] = {
      {"letters ignore case", "a", "B", true},
      {"letters ignore case, reversed", "B", "a", false},
      {"names equal when folded keep byte order", "A", "a", true},
      {"names equal when folded keep byte order, reversed", "a", "A", false},
      {"a name is not less than itself", "Docs", "Docs", false},
      {"a prefix comes first", "doc", "Docs", true},
      {"underscore sorts before letters", "_x", "A", true},
      {"bracket sorts before folded capitals", "[", "A", true},
      {"dash sorts before slash", "/a-b", "/a/b", true},
      {"slash sorts after dash", "/a/b", "/a-b", false},
      {"bytes compare unsigned", "z", "\xc3\xa9", true},
      {"non-ASCII letters do not fold", "\xc3\x89", "\xc3\xa9", true},
      {"a later difference decides after a folded tie", "Ab", "aA", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(FolderNameLess(row.a, row.b), row.less) << row.name;
  }
}

class SubFoldersTest : public ::testing::Test {
 protected:
  TempTree tree_;
};

TEST_F(SubFoldersTest, ListsEveryFolderInFolderNameOrder) {
  for (const char* folder : {"Beta", "alpha/x", "Alpha", "ALPHA", "alpha-x", "_under", "9",
                             "\xc3\xa9t\xc3\xa9", "Beta/Gamma/delta", "Beta/gamma"}) {
    tree_.MakeFolder(folder);
  }
  tree_.WriteFile("file.txt", "not a folder");
  tree_.WriteFile("Beta/inner.txt", "not a folder either");

  // Whole paths are compared, so children need not follow their parent directly: "/alpha-x" comes
  // before "/alpha/x" because a dash (0x2D) is below a slash (0x2F), and "/Beta/gamma" stands
  // between "/Beta/Gamma" and its child.
  const Names expected = {"/",
                          "/9",
                          "/_under",
                          "/ALPHA",
                          "/Alpha",
                          "/alpha",
                          "/alpha-x",
                          "/alpha/x",
                          "/Beta",
                          "/Beta/Gamma",
                          "/Beta/gamma",
                          "/Beta/Gamma/delta",
                          "/\xc3\xa9t\xc3\xa9"};
  EXPECT_EQ(RelativeSubFolders(tree_.root(), false), expected);

  Names full;
  for (const std::string& name : expected) {
    full.push_back(tree_.root() + (name == "/" ? "/" : name));
  }
  EXPECT_EQ(CollectSubFolders(tree_.root(), false), full);
}

TEST_F(SubFoldersTest, LeavesOutDotFoldersAndHiddenFoldersWithEverythingBelow) {
  for (const char* folder :
       {".git/objects", "docs/.cache/deep", "docs/Secret/inner", "Private/sub", "Public"}) {
    tree_.MakeFolder(folder);
  }
  // A .hidden file names folders beside it, one per line. This one also has a CRLF ending, an
  // empty line and a name that does not exist; the one in docs lacks the final newline.
  tree_.WriteFile(".hidden", "Private\r\n\nnot-there\n");
  tree_.WriteFile("docs/.hidden", "Secret");

  EXPECT_EQ(RelativeSubFolders(tree_.root(), false),
            (Names{"/", "/docs", "/docs/Secret", "/docs/Secret/inner", "/Private", "/Private/sub",
                   "/Public"}));
  // The flag drops the folders named in .hidden and all below them; dot folders are missing with
  // either setting.
  EXPECT_EQ(RelativeSubFolders(tree_.root(), true), (Names{"/", "/docs", "/Public"}));
}

TEST_F(SubFoldersTest, RootEndingInSlashDoublesTheSlashInFullPaths) {
  tree_.MakeFolder("docs/sub");
  const std::string root = tree_.root() + "/";

  EXPECT_EQ(CollectSubFolders(root, false),
            (Names{tree_.root() + "//", tree_.root() + "//docs", tree_.root() + "//docs/sub"}));
  EXPECT_EQ(RelativeSubFolders(root, false), (Names{"/", "/docs", "/docs/sub"}));
}

TEST_F(SubFoldersTest, RootThatCannotBeListedGivesTheRootAlone) {
  tree_.WriteFile("plain.txt", "a file, not a folder");
  struct Row {
    const char* name;
    std::string root;
  };
  const Row rows[] = {
      {"missing root", tree_.Path("missing")},
      {"missing root with a trailing slash", tree_.Path("missing/")},
      {"root that is a file", tree_.Path("plain.txt")},
      {"empty root", ""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(CollectSubFolders(row.root, false), Names{row.root + "/"}) << row.name;
    EXPECT_EQ(RelativeSubFolders(row.root, true), Names{"/"}) << row.name;
  }
}

TEST_F(SubFoldersTest, StopEndsTheWalkBeforeTheNextFolder) {
  tree_.MakeFolder("docs/inner");
  StopFlag stop{true};
  // The flag is set before the call, yet the root is still listed; nothing below it is.
  EXPECT_EQ(RelativeSubFolders(tree_.root(), false, &stop), Names{"/"});
  stop = false;
  EXPECT_EQ(RelativeSubFolders(tree_.root(), false, &stop), (Names{"/", "/docs", "/docs/inner"}));
}

TEST_F(SubFoldersTest, LimitEndsTheWalkOnceMoreFoldersAreFound) {
  for (const char* folder : {"x/1", "x/2", "y", "z"}) tree_.MakeFolder(folder);
  // Reading the root finds x, y and z together, so the result may exceed the limit: four names for
  // a limit of 2, with x never entered. Six names do not exceed a limit of 6, so that walk is
  // complete.
  EXPECT_EQ(RelativeSubFolders(tree_.root(), false, nullptr, nullptr, 2),
            (Names{"/", "/x", "/y", "/z"}));
  EXPECT_EQ(RelativeSubFolders(tree_.root(), false, nullptr, nullptr, 6),
            (Names{"/", "/x", "/x/1", "/x/2", "/y", "/z"}));
}

TEST_F(SubFoldersTest, NeverEntersLinksToFolders) {
  tree_.MakeFolder("docs/sub");
  // Following these links would loop, climb out of the tree or list docs twice. They are not
  // listed as folders either.
  Link(".", tree_.Path("loop"));
  Link("..", tree_.Path("docs/up"));
  Link("/", tree_.Path("docs/slash"));
  Link(tree_.Path("docs"), tree_.Path("docs-link"));
  Link(tree_.Path("nowhere"), tree_.Path("dangling"));

  EXPECT_EQ(RelativeSubFolders(tree_.root(), false), (Names{"/", "/docs", "/docs/sub"}));
}

TEST_F(SubFoldersTest, RootThatIsALinkIsFollowed) {
  tree_.MakeFolder("real/docs");
  Link(tree_.Path("real"), tree_.Path("root-link"));

  EXPECT_EQ(RelativeSubFolders(tree_.Path("root-link"), false), (Names{"/", "/docs"}));
}

TEST_F(SubFoldersTest, DeepNestingAndLongNamesAreKeptWhole) {
  const std::string long_name(150, 'n');
  std::string relative;
  Names expected = {"/"};
  for (int depth = 0; depth < 60; ++depth) {
    relative += depth == 0 ? "d" : "/d";
    expected.push_back("/" + relative);
  }
  // One call creates all 60 levels; each prefix is expected as a folder of its own, up to a
  // relative path of 119 characters.
  tree_.MakeFolder(relative);
  tree_.MakeFolder(long_name);
  expected.push_back("/" + long_name);

  EXPECT_EQ(RelativeSubFolders(tree_.root(), false), expected);
}

TEST_F(SubFoldersTest, WideTreesListEachFolderOnce) {
  Names expected = {"/"};
  for (int top = 0; top < 8; ++top) {
    const std::string parent = "p" + std::to_string(top);
    expected.push_back("/" + parent);
    for (int child = 0; child < 8; ++child) {
      const std::string relative = parent + "/c" + std::to_string(child);
      tree_.MakeFolder(relative);
      expected.push_back("/" + relative);
    }
  }
  // The list holds 73 names: the root, 8 parents and 64 children.
  std::sort(expected.begin(), expected.end(), FolderNameLess);

  EXPECT_EQ(RelativeSubFolders(tree_.root(), false), expected);
}

}  // namespace
}  // namespace tandemark
