/*
 * Checks that a profile survives the trip through the settings file and turns into the right
 * options for a run. Several tests save in one scope, close the file and open a fresh IniFile to
 * read it back; some also compare the whole text, so key order and line ends count. A profile
 * takes two sections, one under its name for the options and one with "-items" added for its
 * folder entries, and its name stands in the list under [State]. The last two tests use no file
 * and map stored flags and numbers to the engine's types.
 */
#include "settings/profile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/roots/subfolders.h"
#include "settings/app_state.h"
#include "settings/ini_file.h"
#include "support/temp_tree.h"

namespace tandemark {
namespace {

using testing::TempTree;

// Googletest builds a new fixture for each test, so a test starts with a temporary tree of its
// own. Put, Get and the IniFile objects all work on the same path in it.
class ProfileTest : public ::testing::Test {
 protected:
  std::string Path() const { return tree_.Path("tandemark.dat"); }
  void Put(const std::string& content) const { tree_.WriteFile("tandemark.dat", content); }
  std::string Get() const { return tree_.ReadFile("tandemark.dat"); }

  TempTree tree_;
};

// The order of the keys follows from the order of the calls. ReadAppState creates [State] with its
// first key, SaveProfile adds the list of names and the two profile sections, and WriteCloseState
// then adds Closer, Height and Log. Those three still land in [State], because a new key goes to
// the end of its own section and not to the end of the file.
constexpr char kExampleFile[] =
    "[State]\r\n"
    "Saved_Files_Folder=\r\n"
    "Profiles=Docs\r\n"
    "Closer=Docs\r\n"
    "Height=540\r\n"
    "Log=1\r\n"
    "[Docs]\r\n"
    "Source=/data\r\n"
    "Destination=/backup\r\n"
    "Hours=0\r\n"
    "Mins=1\r\n"
    "Compare=2\r\n"
    "Type=0\r\n"
    "Hidden=1\r\n"
    "Include=1\r\n"
    "Exclude=0\r\n"
    "Mask=*.*\r\n"
    "OnStart=0\r\n"
    "OnClose=0\r\n"
    "UseTime=0\r\n"
    "SaveOld=0\r\n"
    "Archive=0\r\n"
    "Reset=0\r\n"
    "OnChange=0\r\n"
    "[Docs-items]\r\n"
    "/=1\r\n"
    "/old=0\r\n";

// Sets only the roots and folders. The remaining values in kExampleFile, such as Mins=1, Compare=2
// and Mask=*.*, are the defaults of Profile, so a changed default breaks the comparison of the
// text.
Profile ExampleProfile() {
  Profile profile;
  profile.source = "/data";
  profile.destination = "/backup";
  profile.folders = {{"/", true}, {"/old", false}};
  return profile;
}

TEST_F(ProfileTest, StartSaveAndCloseWriteTheExampleFileAndReadItBack) {
  {
    IniFile file(Path());
    // Passing true adds the missing Saved_Files_Folder key, which is why it comes first in the
    // expected file.
    ReadAppState(file, true);
    file.Close();
  }
  {
    IniFile file(Path());
    SaveProfile(file, "Docs", ExampleProfile(), {"Docs"});
    file.Close();
  }
  {
    IniFile file(Path());
    WriteCloseState(file, "Docs", 540, true);
    file.Close();
  }
  EXPECT_EQ(Get(), kExampleFile);

  IniFile file(Path());
  const AppState state = ReadAppState(file, true);
  EXPECT_EQ(state.closer, "Docs");
  EXPECT_EQ(state.profile_names, std::vector<std::string>{"Docs"});
  EXPECT_EQ(state.height, 540);
  EXPECT_EQ(state.saved_files_folder, "");
  EXPECT_TRUE(state.log);
  EXPECT_EQ(LoadProfile(file, "Docs"), ExampleProfile());
  // Section names are found whatever their letter case.
  EXPECT_EQ(LoadProfile(file, "docs"), ExampleProfile());
  // With the key already present, neither reading the state with true nor closing the file may
  // change a byte.
  file.Close();
  EXPECT_EQ(Get(), kExampleFile);
}

// Each option differs from its default, so one that was not written or not read back would return
// as its default and fail the comparison. The destination contains an equals sign to show that
// only the first one on a line separates key from value.
TEST_F(ProfileTest, EveryOptionAndTenThousandEntriesComeBackExactly) {
  Profile profile;
  profile.source = "/home/me/My Data";
  profile.destination = "/mnt/backup=2";
  profile.hours = 23;
  profile.minutes = 0;
  profile.compare = 1;
  profile.type = 2;
  profile.exclude_hidden = false;
  profile.include = false;
  profile.exclude = true;
  profile.mask = "*.txt; *.doc ;[a-c]*";
  profile.on_start = true;
  profile.on_close = true;
  profile.use_time = true;
  profile.save_old = true;
  profile.archive = true;
  profile.reset = true;
  profile.on_change = true;
  profile.folders = {{"/", false}, {"/Music", true}, {"/music", false}, {"/a b/c", true}};
  // 7919 shares no factor with 10,000, so the products modulo 10,000 give each number from 0 to
  // 9,999 once: 0, 7919, 5838 and so on. The names are therefore unique but out of order.
  for (int index = 0; index < 10'000; ++index) {
    profile.folders.push_back({"/tree/" + std::to_string(index * 7919 % 10'000), index % 2 == 0});
  }
  // LoadProfile returns the entries sorted, so the expected list needs the same order before the
  // two can be equal.
  std::sort(
      profile.folders.begin(), profile.folders.end(),
      [](const FolderEntry& a, const FolderEntry& b) { return FolderNameLess(a.name, b.name); });
  {
    IniFile file(Path());
    SaveProfile(file, "Every option", profile, {"Every option"});
    file.Close();
  }
  IniFile file(Path());
  EXPECT_EQ(LoadProfile(file, "Every option"), profile);
  EXPECT_EQ(ReadAppState(file, false).profile_names, std::vector<std::string>{"Every option"});
}

// The name is listed under [State], but the profile has no section of its own. Loading it is no
// error and gives the defaults throughout.
TEST_F(ProfileTest, MissingKeysGiveTheirDefaults) {
  Put("[State]\r\nProfiles=Gone\r\n");
  IniFile file(Path());
  const Profile loaded = LoadProfile(file, "Gone");
  EXPECT_EQ(loaded, Profile{});
  EXPECT_TRUE(loaded.exclude_hidden) << "a profile without \"Hidden\" excludes hidden files";
  EXPECT_EQ(loaded.mask, "*.*");
  EXPECT_EQ(loaded.minutes, 1);
  EXPECT_EQ(loaded.compare, 2);
  EXPECT_TRUE(loaded.folders.empty());
}

// A number outside its range moves to the nearest end: 24 hours become 23 and 75 minutes become
// 59. Text that is no number gives the default instead, so an empty Mins is 1 and not 0. A leading
// $ marks hexadecimal, which makes "$A" ten. Compare and Type reach down to -1, a value with a
// meaning of its own.
TEST_F(ProfileTest, NumbersAreHeldWithinTheirControls) {
  struct Row {
    const char* name;
    const char* key;
    const char* stored;
    int32_t expected;
  };
  const Row rows[] = {
      {"hours below", "Hours", "-5", 0},       {"hours above", "Hours", "24", 23},
      {"hours not a number", "Hours", "x", 0}, {"hours in hex", "Hours", "$A", 10},
      {"minutes below", "Mins", "-1", 0},      {"minutes above", "Mins", "75", 59},
      {"minutes not a number", "Mins", "", 1}, {"compare below", "Compare", "-3", -1},
      {"compare above", "Compare", "5", 2},    {"compare content", "Compare", "1", 1},
      {"type nothing", "Type", "-1", -1},      {"type above", "Type", "3", 2},
      {"type not a number", "Type", "two", 0},
  };
  for (const auto& row : rows) {
    Put(std::string("[P]\r\n") + row.key + "=" + row.stored + "\r\n");
    IniFile file(Path());
    const Profile loaded = LoadProfile(file, "P");
    const std::string key = row.key;
    // Picks the field that belongs to the row's key. A key other than the first three is read as
    // Type, so a row for a further option needs a branch here.
    const int32_t value = key == "Hours"     ? loaded.hours
                          : key == "Mins"    ? loaded.minutes
                          : key == "Compare" ? loaded.compare
                                             : loaded.type;
    EXPECT_EQ(value, row.expected) << row.name;
  }
}

// An entry is kept if it starts with a slash and none of its components is exactly "..". The path
// is not resolved first: "/a/../b" is dropped although it would end up inside the root. Dots that
// are only part of a name, as in "/a..b" or "/...", do no harm.
TEST_F(ProfileTest, EntriesThatLeaveTheRootAreIgnored) {
  struct Row {
    const char* name;
    const char* key;
    bool kept;
  };
  const Row rows[] = {
      {"root", "/", true},
      {"plain", "/docs", true},
      {"parent", "/..", false},
      {"parent below", "/a/..", false},
      {"up twice", "/a/../..", false},
      {"current then parent", "/./..", false},
      {"parent in the middle", "/a/../b", false},
      {"parent with trailing slash", "/../", false},
      {"doubled slash", "//", true},
      {"current folder", "/.", true},
      {"dots in a name", "/a..b", true},
      {"three dots", "/...", true},
      {"dots after a space", "/ ..", true},
      {"no leading slash", "docs", false},
      {"bare parent", "..", false},
      {"empty", "", false},
  };
  // All keys go into one section and are loaded together, so a rejected entry must not take its
  // neighbours with it.
  std::string content = "[P-items]\r\n";
  for (const auto& row : rows) content += std::string(row.key) + "=1\r\n";
  Put(content);
  IniFile file(Path());
  std::vector<std::string> loaded;
  for (const auto& entry : LoadProfile(file, "P").folders) loaded.push_back(entry.name);
  for (const auto& row : rows) {
    const bool found = std::find(loaded.begin(), loaded.end(), row.key) != loaded.end();
    EXPECT_EQ(found, row.kept) << row.name << ": '" << row.key << "'";
  }
}

// Names a plain key would lose are escaped; everything else is written as
// before, and keys of older files read as they always did.
TEST_F(ProfileTest, EveryFolderNameReadsBackAsItWasSaved) {
  // Covers what a plain key cannot carry: an equals sign, blanks at the ends and a line break. The
  // names with percent signs test that text which looks like an escape is not decoded by mistake.
  const std::vector<std::string> names = {
      "/key=value dir", "/ lead",   "/trail ", "/sub/ both ",  "/=",        "/%",
      "/100%=full",     "/a%3Db",   "/%/x",    "/line\nbreak", "/tab\tend", "/ ",
      "/plain",         "/in side", "/sub/==", "/%41",
  };
  Profile profile = ExampleProfile();
  profile.folders.clear();
  for (const std::string& name : names) profile.folders.push_back({name, name.size() % 2 == 0});
  {
    IniFile file(Path());
    SaveProfile(file, "Docs", profile, {"Docs"});
    file.Close();
  }
  const std::string text = Get();
  // These names are stored as they stand. "/a%3Db" needs no escape, since only a key that begins
  // with a percent sign is decoded. Each search text has the slash right after the line break, so
  // an escaped key would not be found.
  for (const char* plain : {"\r\n/plain=", "\r\n/in side=", "\r\n/a%3Db=", "\r\n/%41="}) {
    EXPECT_NE(text.find(plain), std::string::npos) << plain;
  }

  const IniFile file(Path());
  std::vector<FolderEntry> loaded = LoadProfile(file, "Docs").folders;
  std::vector<FolderEntry> saved = profile.folders;
  // Order is not at issue here, so both lists are sorted by plain byte order and then compared
  // pair by pair.
  const auto by_name = [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; };
  std::sort(loaded.begin(), loaded.end(), by_name);
  std::sort(saved.begin(), saved.end(), by_name);
  // Has to stop the test on a mismatch, because the loop indexes both lists by the size of one.
  ASSERT_EQ(loaded.size(), saved.size());
  for (size_t index = 0; index < saved.size(); ++index) {
    EXPECT_EQ(loaded[index].name, saved[index].name);
    EXPECT_EQ(loaded[index].ticked, saved[index].ticked) << saved[index].name;
  }
}

// The first three keys break off or hold no hex digits after a percent sign. The last one decodes,
// but does not start with a slash. Only "%/d%3D" passes both checks and becomes "/d="; the bad
// keys raise no error.
TEST_F(ProfileTest, AMalformedEscapedKeyIsPassedOver) {
  Put("[P-items]\r\n%/a%3=1\r\n%/b%zz=1\r\n%/c%=1\r\n%/d%3D=1\r\n%no-slash=1\r\n");
  const IniFile file(Path());
  const std::vector<FolderEntry> folders = LoadProfile(file, "P").folders;
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(folders[0].name, "/d=");
}

// Letter case only breaks ties: "/A" comes before "/a", but both come before "/B". Plain byte
// order would put "/B" ahead of "/a". The keys are stored out of order, so the sorting must happen
// on loading.
TEST_F(ProfileTest, EntriesAreSortedAsTheSubfolderListSortsThem) {
  Put("[P-items]\r\n/b=1\r\n/B=0\r\n/a/c=1\r\n/=0\r\n/A=1\r\n/a=0\r\n/a b=1\r\n");
  IniFile file(Path());
  const std::vector<FolderEntry> expected = {{"/", false},   {"/A", true},   {"/a", false},
                                             {"/a b", true}, {"/a/c", true}, {"/B", false},
                                             {"/b", true}};
  EXPECT_EQ(LoadProfile(file, "P").folders, expected);
}

// The options section is updated where it stands: it keeps its spelling "docs", Source and Mask
// change in place, and the missing keys follow them. The items section is erased and written anew,
// so "/gone" disappears and the section moves to the end under the new spelling "DOCS-items".
TEST_F(ProfileTest, SavingReplacesTheStoredEntriesAndKeepsTheSectionsPlace) {
  Put("[State]\r\nProfiles=Docs\r\n[docs]\r\nSource=/old\r\nMask=*.x\r\n"
      "[docs-items]\r\n/gone=1\r\n/kept=0\r\n[Other]\r\nSource=/o\r\n");
  Profile profile = ExampleProfile();
  profile.folders = {{"/kept", true}, {"/new", false}};
  {
    IniFile file(Path());
    SaveProfile(file, "DOCS", profile, {"DOCS", "Other"});
    file.Close();
  }
  EXPECT_EQ(Get(),
            "[State]\r\nProfiles=DOCS,Other\r\n"
            "[docs]\r\nSource=/data\r\nMask=*.*\r\nDestination=/backup\r\nHours=0\r\nMins=1\r\n"
            "Compare=2\r\nType=0\r\nHidden=1\r\nInclude=1\r\nExclude=0\r\nOnStart=0\r\n"
            "OnClose=0\r\nUseTime=0\r\nSaveOld=0\r\nArchive=0\r\nReset=0\r\nOnChange=0\r\n"
            "[Other]\r\nSource=/o\r\n"
            "[DOCS-items]\r\n/kept=1\r\n/new=0\r\n");
  IniFile file(Path());
  EXPECT_EQ(LoadProfile(file, "Docs"), profile);
  EXPECT_EQ(LoadProfile(file, "Other").source, "/o");
}

TEST_F(ProfileTest, DeleteErasesBothSectionsAndRewritesTheNames) {
  {
    IniFile file(Path());
    SaveProfile(file, "Docs", ExampleProfile(), {"Docs"});
    // The list passed in replaces the stored one, so it has to name the earlier profile as well. A
    // name with a space is stored in quotes.
    SaveProfile(file, "My music", ExampleProfile(), {"Docs", "My music"});
    file.Close();
  }
  {
    IniFile file(Path());
    EXPECT_EQ(file.ReadString(kStateSection, "Profiles", ""), "Docs,\"My music\"");
    // The caller passes the names that remain. The profile itself is found without regard to case,
    // so "docs" removes "Docs" and its items.
    DeleteProfile(file, "docs", {"My music"});
    file.Close();
  }
  IniFile file(Path());
  EXPECT_EQ(ReadAppState(file, false).profile_names, std::vector<std::string>{"My music"});
  EXPECT_TRUE(file.ReadSection("Docs").empty());
  EXPECT_TRUE(file.ReadSection("Docs-items").empty());
  EXPECT_EQ(LoadProfile(file, "Docs"), Profile{});
  EXPECT_EQ(LoadProfile(file, "My music"), ExampleProfile());
}

TEST_F(ProfileTest, ReadingTheStateAddsOnlyAMissingSavedFilesKey) {
  Put("[State]\r\nHeight=600\r\nLog=0\r\nProfiles=b,\"a c\"\r\n");
  {
    // With false, the state is only read: the missing key is not added and the file stays as it
    // was.
    IniFile file(Path());
    const AppState state = ReadAppState(file, false);
    EXPECT_EQ(state.height, 600);
    EXPECT_FALSE(state.log);
    EXPECT_EQ(state.profile_names, (std::vector<std::string>{"b", "a c"}));
    file.Close();
  }
  EXPECT_EQ(Get(), "[State]\r\nHeight=600\r\nLog=0\r\nProfiles=b,\"a c\"\r\n");
  {
    IniFile file(Path());
    ReadAppState(file, true);
    file.Close();
  }
  const std::string added = Get();
  EXPECT_EQ(added,
            "[State]\r\nHeight=600\r\nLog=0\r\nProfiles=b,\"a c\"\r\nSaved_Files_Folder=\r\n");
  // A folder that is already set must be returned and left alone, even when adding the key is
  // allowed.
  Put("[State]\r\nSaved_Files_Folder=/mnt/saved/\r\n");
  IniFile file(Path());
  EXPECT_EQ(ReadAppState(file, true).saved_files_folder, "/mnt/saved/");
  file.Close();
  EXPECT_EQ(Get(), "[State]\r\nSaved_Files_Folder=/mnt/saved/\r\n");
}

// Two stored flags give four combinations, but there are only three modes; with both set,
// exclusion is used.
TEST(MaskModeTest, ExcludeWinsAndNeitherIsPossible) {
  struct Row {
    bool include;
    bool exclude;
    MaskMode expected;
  };
  const Row rows[] = {{true, false, MaskMode::kInclude},
                      {false, true, MaskMode::kExclude},
                      {true, true, MaskMode::kExclude},
                      {false, false, MaskMode::kNeither}};
  for (const auto& row : rows) {
    Profile profile;
    profile.include = row.include;
    profile.exclude = row.exclude;
    EXPECT_EQ(MaskModeOf(profile), row.expected) << row.include << row.exclude;
  }
}

TEST(RunOptionsTest, EveryRunOptionComesFromTheProfile) {
  Profile profile;
  profile.source = "/a";
  profile.destination = "/b";
  profile.type = 1;
  profile.compare = 0;
  profile.use_time = true;
  profile.mask = "*.txt";
  profile.include = false;
  profile.exclude_hidden = false;
  profile.archive = true;
  profile.reset = true;
  profile.save_old = true;
  profile.folders = {{"/", true}, {"/x", false}};
  // The folder for saved files is not part of a profile and is passed in separately. A profile
  // cannot ask for a dry run either, so that option stays false.
  const RunOptions options = RunOptionsOf(profile, "/saved/");
  EXPECT_EQ(options.root_a, "/a");
  EXPECT_EQ(options.root_b, "/b");
  EXPECT_EQ(options.direction, Direction::kBToA);
  EXPECT_EQ(options.compare, CompareMethod::kSize);
  EXPECT_TRUE(options.use_time);
  EXPECT_EQ(options.mask, "*.txt");
  EXPECT_EQ(options.mask_mode, MaskMode::kNeither);
  EXPECT_FALSE(options.exclude_hidden);
  EXPECT_TRUE(options.archive_only);
  EXPECT_TRUE(options.reset_archive);
  EXPECT_TRUE(options.save_replaced);
  EXPECT_EQ(options.folders, profile.folders);
  EXPECT_EQ(options.saved_files_folder, "/saved/");
  EXPECT_FALSE(options.dry_run);

  struct Row {
    int32_t stored;
    Direction direction;
    CompareMethod compare;
  };
  // One stored number is tried as both direction and comparison. For example, 2 means both
  // directions for the one and last-modified time for the other, while -1 means none for both.
  const Row rows[] = {{-1, Direction::kNone, CompareMethod::kNone},
                      {0, Direction::kAToB, CompareMethod::kSize},
                      {1, Direction::kBToA, CompareMethod::kContent},
                      {2, Direction::kBoth, CompareMethod::kLastModified}};
  for (const auto& row : rows) {
    profile.type = row.stored;
    profile.compare = row.stored;
    const RunOptions mapped = RunOptionsOf(profile, "");
    EXPECT_EQ(mapped.direction, row.direction) << row.stored;
    EXPECT_EQ(mapped.compare, row.compare) << row.stored;
  }
}

}  // namespace
}  // namespace tandemark
