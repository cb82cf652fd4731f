/*
 * Checks how the settings, log, saved-files and temporaries paths are worked out from the
 * executable's path, an optional settings path and the environment. LocateAppFiles has three
 * outcomes here: beside the executable, in a per-user folder, or beside a settings file that was
 * named outright. Cases that need real folders build them in a TempTree, which gives absolute
 * paths that differ from run to run, so expectations are built with Path. XDG_CONFIG_HOME and HOME
 * belong to the whole process, so ScopedEnv puts them back before the next case reads them.
 */
#include "settings/app_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "support/temp_tree.h"

namespace tandemark {
namespace {

using testing::TempTree;

// A dot counts only after the last slash. "/a.b/tandemark" has its dot in a folder name, so ".dat"
// is appended, while "/x/a.tar.gz" loses just ".gz". A leading dot counts as well, which turns
// "/x/.hidden" into "/x/.dat".
TEST(ReplaceExtensionTest, ReplacesOnlyThePartAfterTheFileNamesLastDot) {
  struct Row {
    const char* name;
    const char* path;
    const char* expected;
  };
  const Row rows[] = {
      {"no dot", "/opt/tandemark/tandemark", "/opt/tandemark/tandemark.dat"},
      {"one extension", "/opt/folder.exe", "/opt/folder.dat"},
      {"dot in a folder name only", "/a.b/tandemark", "/a.b/tandemark.dat"},
      {"two extensions", "/x/a.tar.gz", "/x/a.tar.dat"},
      {"name that is all extension", "/x/.hidden", "/x/.dat"},
      {"trailing dot", "/x/a.", "/x/a.dat"},
      {"bare name", "tandemark", "tandemark.dat"},
      {"bare name with extension", "my.ini", "my.dat"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(ReplaceExtension(row.path, ".dat"), row.expected) << row.name;
  }
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied before the change, because a later setenv or unsetenv may invalidate
    // the pointer that getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    // Null removes the variable, while "" leaves it set but empty; the tests need both states.
    if (value == nullptr) {
      unsetenv(name);
    } else {
      setenv(name, value, 1);
    }
  }
  ~ScopedEnv() {
    // A variable that was set but empty is held as an optional containing "", so it comes back as
    // empty instead of being removed.
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the callers pass string
  // literals.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(LocateAppFilesTest, BesideAWritableExecutable) {
  TempTree tree;
  tree.MakeFolder("bin");
  const AppFiles files = LocateAppFiles(tree.Path("bin/tandemark"), std::nullopt);
  EXPECT_EQ(files.settings_file, tree.Path("bin/tandemark.dat"));
  EXPECT_EQ(files.log_file, tree.Path("bin/tandemark.log"));
  EXPECT_EQ(files.default_saved_files, tree.Path("bin/Saved_files/"));
}

// The executable's folder cannot be written when it does not exist, which
// holds for root too.
TEST(LocateAppFilesTest, ThePerUserFolderWhenTheExecutablesFolderCannotBeWritten) {
  TempTree tree;
  // "missing" is not created in the tree, so neither the folder nor its parent exists.
  const std::string executable = tree.Path("missing/bin/tandemark");
  {
    // setenv copies the text, so the temporary string from Path may end with this statement.
    ScopedEnv xdg("XDG_CONFIG_HOME", tree.Path("config").c_str());
    const AppFiles files = LocateAppFiles(executable, std::nullopt);
    EXPECT_EQ(files.settings_file, tree.Path("config/tandemark/tandemark.dat"));
    EXPECT_EQ(files.log_file, tree.Path("config/tandemark/tandemark.log"));
    EXPECT_EQ(files.default_saved_files, tree.Path("config/tandemark/Saved_files/"));
    // Nothing in the test makes this folder, so finding it shows that LocateAppFiles created it.
    EXPECT_TRUE(tree.Exists("config/tandemark"));
  }
  // Unset, empty and relative values are all passed over in favour of .config below HOME.
  // "relative/config" would otherwise depend on the current folder.
  for (const char* xdg_value : {static_cast<const char*>(nullptr), "", "relative/config"}) {
    ScopedEnv xdg("XDG_CONFIG_HOME", xdg_value);
    ScopedEnv home("HOME", tree.Path("home").c_str());
    const AppFiles files = LocateAppFiles(executable, std::nullopt);
    EXPECT_EQ(files.settings_file, tree.Path("home/.config/tandemark/tandemark.dat"))
        << (xdg_value ? xdg_value : "unset");
    EXPECT_TRUE(tree.Exists("home/.config/tandemark"));
  }
}

// Run as root, the system folders can be written, so only their place keeps
// an installed copy from writing beside itself.
TEST(LocateAppFilesTest, AnInstalledCopyUsesThePerUserFolder) {
  struct Row {
    const char* name;
    std::string executable;
    bool beside;
  };
  TempTree tree;
  tree.MakeFolder("usr/bin");
  tree.MakeFolder("portable/opt");
  const Row rows[] = {
      {"a build folder", tree.Path("portable/opt/tandemark"), true},
      {"a folder named usr below another", tree.Path("usr/bin/tandemark"), true},
      {"the package's /usr/bin", "/usr/bin/tandemark", false},
      {"/usr/local/bin", "/usr/local/bin/tandemark", false},
      {"an add-on package in /opt", "/opt/tandemark/bin/tandemark", false},
  };
  // One value serves all rows, so those not expected beside the executable share a single per-user
  // folder.
  ScopedEnv xdg("XDG_CONFIG_HOME", tree.Path("config").c_str());
  for (const auto& row : rows) {
    const AppFiles files = LocateAppFiles(row.executable, std::nullopt);
    // The +1 keeps the slash: an executable ending in "portable/opt/tandemark" gives a folder
    // ending in "portable/opt/", ready for a file name to be appended.
    const std::string folder = row.beside ? row.executable.substr(0, row.executable.rfind('/') + 1)
                                          : tree.Path("config/tandemark/");
    EXPECT_EQ(files.settings_file, folder + "tandemark.dat") << row.name;
    EXPECT_EQ(files.log_file, folder + "tandemark.log") << row.name;
    EXPECT_EQ(files.default_saved_files, folder + "Saved_files/") << row.name;
    EXPECT_EQ(files.temporaries_record, folder + "tandemark.temporaries") << row.name;
  }
}

TEST(LocateAppFilesTest, ASettingsFileMovesTheLogSavedFilesAndRecordBesideIt) {
  struct Row {
    const char* name;
    const char* settings;
    AppFiles expected;
  };
  const Row rows[] = {
      {"absolute",
       "/srv/sync/nightly.ini",
       {"/srv/sync/nightly.ini", "/srv/sync/nightly.log", "/srv/sync/Saved_files/",
        "/srv/sync/nightly.temporaries"}},
      {"no extension",
       "/srv/sync/nightly",
       {"/srv/sync/nightly", "/srv/sync/nightly.log", "/srv/sync/Saved_files/",
        "/srv/sync/nightly.temporaries"}},
      {"bare name", "my.dat", {"my.dat", "my.log", "Saved_files/", "my.temporaries"}},
  };
  for (const auto& row : rows) {
    // An executable in /usr/bin would by itself lead to the per-user folder, so these rows also
    // show that a named settings file takes precedence over the executable's place.
    const AppFiles files = LocateAppFiles("/usr/bin/tandemark", std::string(row.settings));
    EXPECT_EQ(files.settings_file, row.expected.settings_file) << row.name;
    EXPECT_EQ(files.log_file, row.expected.log_file) << row.name;
    EXPECT_EQ(files.default_saved_files, row.expected.default_saved_files) << row.name;
    EXPECT_EQ(files.temporaries_record, row.expected.temporaries_record) << row.name;
  }
}

TEST(SavedFilesFolderTest, TheStoredValueOrTheDefault) {
  const AppFiles files{"/x/tandemark.dat", "/x/tandemark.log", "/x/Saved_files/",
                       "/x/tandemark.temporaries"};
  // Only an empty stored value selects the default. Others come back unchanged, and no slash is
  // added to "/mnt/saved".
  EXPECT_EQ(SavedFilesFolderOf("", files), "/x/Saved_files/");
  EXPECT_EQ(SavedFilesFolderOf("/mnt/saved/", files), "/mnt/saved/");
  EXPECT_EQ(SavedFilesFolderOf("/mnt/saved", files), "/mnt/saved");
}

}  // namespace
}  // namespace tandemark
