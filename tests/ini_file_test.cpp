/*
 * Checks the integer parser and the settings file class by behaviour alone: a test puts exact
 * bytes on disk, opens an IniFile on them, reads or edits through it, and compares the results or
 * the raw file afterwards. Edits show up at once in later reads of the same object but reach the
 * disk only through Close(), so tests of the stored form close first and then read the bytes or
 * open a second object. The expected texts therefore pin down both lookup rules and byte layout,
 * including line endings. Failed writes must surface as SyncError from Close() and leave the
 * folder as it was.
 */
#include "settings/ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "engine/sync/sync_error.h"
#include "support/temp_tree.h"

namespace tandemark {
namespace {

using testing::TempTree;

// The content of a regular file at `path`, or nothing.
std::string ReadIfFile(const std::string& path) {
  // A missing path and a folder both give an empty string here, so the refused-write test can
  // compare before and after for each of its rows without a special case.
  if (!std::filesystem::is_regular_file(path)) return "";
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct IntegerCase {
  const char* name;
  std::string text;
  std::optional<int32_t> expected;
};

// The accepted form is optional leading spaces, one optional sign, an optional $, x, X, 0x or 0X
// prefix, then at least one digit up to the very end of the text. The range check takes the sign
// into account: "-0x80000000" is the smallest value and is accepted, while "$80000000" is one
// above the largest and is refused rather than wrapped to a negative number.
TEST(ParseIntegerTest, ReadsTheDocumentedFormsAndNothingElse) {
  const IntegerCase cases[] = {
      {"decimal", "540", 540},
      {"zero", "0", 0},
      {"leading zeros", "0012", 12},
      {"negative", "-7", -7},
      {"plus sign", "+7", 7},
      {"leading spaces", "   42", 42},
      {"dollar hex", "$1F", 31},
      {"x hex", "x1f", 31},
      {"capital X hex", "X10", 16},
      {"0x hex", "0x7fffffff", 2147483647},
      {"0X hex", "0XA", 10},
      {"negative hex", "-$10", -16},
      {"largest", "2147483647", 2147483647},
      {"smallest", "-2147483648", -2147483647 - 1},
      {"smallest in hex", "-0x80000000", -2147483647 - 1},
      {"one too large", "2147483648", std::nullopt},
      {"one too small", "-2147483649", std::nullopt},
      {"hex too large", "$80000000", std::nullopt},
      {"far too large", "99999999999999999999999", std::nullopt},
      {"empty", "", std::nullopt},
      {"spaces only", "   ", std::nullopt},
      {"sign only", "-", std::nullopt},
      {"prefix only", "0x", std::nullopt},
      {"dollar only", "$", std::nullopt},
      {"trailing letters", "12abc", std::nullopt},
      {"trailing space", "12 ", std::nullopt},
      {"space after sign", "- 5", std::nullopt},
      {"two signs", "--5", std::nullopt},
      {"sign after prefix", "$-5", std::nullopt},
      {"hex digits without prefix", "1F", std::nullopt},
      {"decimal point", "1.5", std::nullopt},
      {"word", "true", std::nullopt},
  };
  for (const auto& row : cases) {
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch; the row name then
    // tells which form failed.
    EXPECT_EQ(ParseInteger(row.text), row.expected) << row.name << ": '" << row.text << "'";
  }
}

// GoogleTest builds a new fixture object for every test, so each has its own tree_. Tests that
// skip Put() rely on settings.dat not existing when they start.
class IniFileTest : public ::testing::Test {
 protected:
  std::string Path() const { return tree_.Path("settings.dat"); }
  void Put(const std::string& content) const { tree_.WriteFile("settings.dat", content); }
  std::string Get() const { return tree_.ReadFile("settings.dat"); }

  TempTree tree_;
};

// With no file, each read hands back the caller's default, and a Close() without edits must not
// leave an empty file behind.
TEST_F(IniFileTest, MissingFileReadsAsEmptyAndIsNotCreatedByReading) {
  IniFile file(Path());
  EXPECT_EQ(file.ReadString("State", "Closer", "none"), "none");
  EXPECT_EQ(file.ReadInteger("State", "Height", 540), 540);
  EXPECT_TRUE(file.ReadBool("State", "Log", true));
  EXPECT_TRUE(file.ReadSection("State").empty());
  EXPECT_FALSE(file.ValueExists("State", "Closer"));
  file.Close();
  EXPECT_FALSE(tree_.Exists("settings.dat"));
}

TEST_F(IniFileTest, ReadsWithoutRegardToCaseOrSpacesAndAcceptsBareLineFeeds) {
  Put("[State]\r\nCloser=Docs\nHeight = 480 \r\n  Log=0\n[docs]\r\n source =  /data  \n");
  IniFile file(Path());
  EXPECT_EQ(file.ReadString("state", "CLOSER", ""), "Docs");
  // The stored text is "480 " with a trailing space, a form ParseInteger refuses, so the value has
  // to be trimmed before it is parsed.
  EXPECT_EQ(file.ReadInteger("STATE", "height", 0), 480);
  EXPECT_FALSE(file.ReadBool("State", "log", true));
  EXPECT_EQ(file.ReadString("Docs", "Source", ""), "/data");
  EXPECT_TRUE(file.ValueExists("DOCS", "SOURCE"));
  EXPECT_FALSE(file.ValueExists("Docs", "Destination"));
  // Keys come back in file order and in the spelling of the file, whatever letter case the section
  // was asked for in.
  EXPECT_EQ(file.ReadSection("state"), (std::vector<std::string>{"Closer", "Height", "Log"}));
}

TEST_F(IniFileTest, ValuesComeBackAsWrittenWithoutQuoteHandlingOrLengthLimit) {
  const std::string long_value(100'000, 'v');
  {
    IniFile file(Path());
    file.WriteString("S", "Quoted", "\"a b\"");
    file.WriteString("S", "Equals", "a=b=c");
    file.WriteString("S", "Long", long_value);
    file.WriteString("S", "Empty", "");
    // The explicit length 7 keeps the zero byte and the x after it; built from the bare literal,
    // the string would stop after five bytes and the test would not cover embedded zeros.
    file.WriteString("S", "Bytes", std::string("caf\xC3\xA9\0x", 7));
    file.Close();
  }
  IniFile file(Path());
  EXPECT_EQ(file.ReadString("S", "Quoted", ""), "\"a b\"");
  EXPECT_EQ(file.ReadString("S", "Equals", ""), "a=b=c");
  EXPECT_EQ(file.ReadString("S", "Long", ""), long_value);
  // A key that is present with an empty value yields the empty string; the default is for absent
  // keys only.
  EXPECT_EQ(file.ReadString("S", "Empty", "default"), "");
  EXPECT_TRUE(file.ValueExists("S", "Empty"));
  EXPECT_EQ(file.ReadString("S", "Bytes", ""), std::string("caf\xC3\xA9\0x", 7));
}

TEST_F(IniFileTest, WritesKeepTheFormOfTheFile) {
  // The input mixes both line endings on purpose. A write turns all of them into CRLF but leaves
  // the text of untouched lines alone, so the comment, the garbage line and the spaces in "Mask =
  // *.txt " must survive.
  Put("; written by hand\n"
      "orphan=1\n"
      "[State]\r\n"
      "Height=480\r\n"
      "garbage line\r\n"
      "\r\n"
      "[Docs]\n"
      "Mask = *.txt \n");
  IniFile file(Path());
  file.WriteInteger("state", "HEIGHT", 540);    // replaced in place, spelled as written now
  file.WriteString("State", "Closer", "Docs");  // new key: after the section's last non-blank line
  file.WriteString("Other", "Key", "v");        // new section: at the end
  // By now [Other] stands after [Docs], so this key has to be inserted in the middle of the file,
  // not appended at its end.
  file.WriteString("Docs", "Source", "/data");
  file.Close();
  EXPECT_EQ(Get(),
            "; written by hand\r\n"
            "orphan=1\r\n"
            "[State]\r\n"
            "HEIGHT=540\r\n"
            "garbage line\r\n"
            "Closer=Docs\r\n"
            "\r\n"
            "[Docs]\r\n"
            "Mask = *.txt \r\n"
            "Source=/data\r\n"
            "[Other]\r\n"
            "Key=v\r\n");
}

TEST_F(IniFileTest, KeyLinesBeforeAnySectionBelongToNone) {
  Put("Closer=Stray\n[State]\nHeight=500\n");
  IniFile file(Path());
  EXPECT_EQ(file.ReadString("State", "Closer", "missing"), "missing");
  // The empty name does not reach stray keys either: it is a section name in its own right, the
  // one a "[]" line opens.
  EXPECT_EQ(file.ReadString("", "Closer", "missing"), "missing");
  EXPECT_EQ(file.ReadSection("State"), std::vector<std::string>{"Height"});
}

// A line is a header when, after trimming, it starts with [ and ends with a separate ]. The name
// is everything between the two, untrimmed, so "[a]b]" names "a]b", and "[Docs] x" fails because
// its last character is x.
TEST_F(IniFileTest, HeaderLines) {
  struct Row {
    const char* name;
    std::string line;
    std::optional<std::string> section;  // nothing: not a header
  };
  const Row rows[] = {
      {"plain", "[Docs]", "Docs"},
      {"spaces around", "  [Docs]  ", "Docs"},
      {"inner spaces kept", "[ My docs ]", " My docs "},
      {"closing bracket inside", "[a]b]", "a]b"},
      {"empty name", "[]", ""},
      {"missing bracket", "[Docs", std::nullopt},
      {"text after bracket", "[Docs] x", std::nullopt},
      {"bracket only", "[", std::nullopt},
  };
  for (const auto& row : rows) {
    // The key line is the probe: the section it can be read from shows how the line above it was
    // understood.
    Put(row.line + "\nKey=found\n");
    IniFile file(Path());
    if (row.section) {
      EXPECT_EQ(file.ReadString(*row.section, "Key", ""), "found") << row.name;
    } else {
      // The line is no header: the key line after it belongs to no section.
      EXPECT_EQ(file.ReadString("Docs", "Key", "none"), "none") << row.name;
      EXPECT_EQ(file.ReadString("", "Key", "none"), "none") << row.name;
    }
  }
}

// In a section whose name ends in "-items" the keys differ by letter case, so /Music and /music
// are two entries with their own values. The section name itself is still matched without regard
// to case, as "docs-ITEMS" shows.
TEST_F(IniFileTest, KeysOfItemsSectionsCompareWithLetterCase) {
  Put("[Docs-items]\n/Music=1\n/music=0\n[Docs]\nMask=a\nMASK=b\n");
  IniFile file(Path());
  EXPECT_EQ(file.ReadSection("docs-ITEMS"), (std::vector<std::string>{"/Music", "/music"}));
  EXPECT_TRUE(file.ReadBool("Docs-items", "/Music", false));
  EXPECT_FALSE(file.ReadBool("Docs-items", "/music", true));
  EXPECT_FALSE(file.ValueExists("Docs-items", "/MUSIC"));
  // In an ordinary section Mask and MASK are one key, listed once in its first spelling.
  EXPECT_EQ(file.ReadSection("Docs"), std::vector<std::string>{"Mask"});
  // This must add a third key; matching without case would overwrite /Music instead.
  file.WriteBool("Docs-items", "/MUSIC", true);
  EXPECT_EQ(file.ReadSection("Docs-items"),
            (std::vector<std::string>{"/Music", "/music", "/MUSIC"}));
}

TEST_F(IniFileTest, AKeyHoldingAnEqualsSignIsCutThere) {
  {
    IniFile file(Path());
    // The line becomes "/a=b" plus "=1", and lines are split at their first equals sign, so it
    // reads as key "/a" with value "b=1". The same object sees this before Close(), just as a
    // fresh one does after it.
    file.WriteBool("P-items", "/a=b", true);
    EXPECT_EQ(file.ReadSection("P-items"), std::vector<std::string>{"/a"});
    EXPECT_EQ(file.ReadString("P-items", "/a", ""), "b=1");
    file.Close();
  }
  EXPECT_EQ(Get(), "[P-items]\r\n/a=b=1\r\n");
  IniFile file(Path());
  EXPECT_EQ(file.ReadSection("P-items"), std::vector<std::string>{"/a"});
  // "b=1" is not an integer, so the default comes back.
  EXPECT_FALSE(file.ReadBool("P-items", "/a", false));
  EXPECT_FALSE(file.ValueExists("P-items", "/a=b"));
}

TEST_F(IniFileTest, DuplicatesReadAndWriteTheFirstAndEraseTakesAll) {
  Put("[Docs]\nMask=first\nmask=second\n[Other]\nK=1\n[DOCS]\nMask=third\nSource=/late\n");
  {
    IniFile file(Path());
    EXPECT_EQ(file.ReadString("Docs", "Mask", ""), "first");
    // Source exists only under the later [DOCS]. Reads stop at the first section of that name and
    // do not merge the repeats, hence the default.
    EXPECT_EQ(file.ReadString("Docs", "Source", "none"), "none");
    EXPECT_EQ(file.ReadSection("Docs"), std::vector<std::string>{"Mask"});
    file.WriteString("Docs", "Mask", "new");
    file.Close();
  }
  EXPECT_EQ(Get(),
            "[Docs]\r\nMask=new\r\nmask=second\r\n[Other]\r\nK=1\r\n"
            "[DOCS]\r\nMask=third\r\nSource=/late\r\n");
  {
    IniFile file(Path());
    // Erasing takes both [Docs] and [DOCS]. If only the first went, the next read would find
    // "third" instead of the default.
    file.EraseSection("docs");
    EXPECT_EQ(file.ReadString("Docs", "Mask", "gone"), "gone");
    // The section no longer exists, so it is created anew at the end, after [Other].
    file.WriteString("Docs", "Mask", "fresh");
    EXPECT_EQ(file.ReadSection("Docs"), std::vector<std::string>{"Mask"});
    file.Close();
  }
  EXPECT_EQ(Get(), "[Other]\r\nK=1\r\n[Docs]\r\nMask=fresh\r\n");
}

TEST_F(IniFileTest, GarbageReadsWithoutACrashAndWithDefaults) {
  std::string garbage = "[State\n=\n==\n[]\n";
  // The length 5 is needed because the text starts with a zero byte. The line follows "[]", so it
  // gives the empty-named section a key of two zero bytes whose value is one zero byte.
  garbage += std::string("\0\0=\0\n", 5);
  garbage += "[State]\nHeight=12x\n";
  garbage += std::string("Log=\0\n", 6);
  garbage += "\xff\xfe[" + std::string(100'000, 'g') + "\n[State]\nHeight=480\nCloser=late\n";
  Put(garbage);
  IniFile file(Path());
  EXPECT_EQ(file.ReadInteger("State", "Height", 540), 540);
  EXPECT_TRUE(file.ReadBool("State", "Log", true));
  // Closer stands only in the second [State], which reads do not reach.
  EXPECT_EQ(file.ReadString("State", "Closer", "none"), "none");
  EXPECT_EQ(file.ReadString("", std::string("\0\0", 2), ""), std::string("\0", 1));
  // The new key must land in the first [State]; added to the second one, it would not be found
  // after reopening.
  file.WriteString("State", "Closer", "x");
  file.Close();
  IniFile again(Path());
  EXPECT_EQ(again.ReadString("State", "Closer", ""), "x");
  EXPECT_EQ(again.ReadString("", std::string("\0\0", 2), ""), std::string("\0", 1));
}

// Any nonzero integer counts as true, such as 5, and "$0" is false. Text that is no integer, the
// empty value included, gives the default, which is why Word is read with both defaults.
TEST_F(IniFileTest, BooleansAreWrittenAsOneAndZeroAndReadAsIntegers) {
  Put("[B]\nFive=5\nWord=yes\nHex=$0\nEmpty=\n");
  IniFile file(Path());
  EXPECT_TRUE(file.ReadBool("B", "Five", false));
  EXPECT_TRUE(file.ReadBool("B", "Word", true));
  EXPECT_FALSE(file.ReadBool("B", "Word", false));
  EXPECT_FALSE(file.ReadBool("B", "Hex", true));
  EXPECT_TRUE(file.ReadBool("B", "Empty", true));
  file.WriteBool("B", "Five", false);
  file.WriteBool("B", "Word", true);
  file.WriteInteger("B", "Hex", -12);
  file.Close();
  EXPECT_EQ(Get(), "[B]\r\nFive=0\r\nWord=1\r\nHex=-12\r\nEmpty=\r\n");
}

TEST_F(IniFileTest, FiftyThousandItemsRoundTripInOrder) {
  std::vector<std::string> keys;
  for (int index = 0; index < 50'000; ++index) keys.push_back("/folder/" + std::to_string(index));
  {
    IniFile file(Path());
    file.WriteString("Docs", "Source", "/data");
    for (size_t index = 0; index < keys.size(); ++index) {
      file.WriteBool("Docs-items", keys[index], index % 3 == 0);
    }
    file.WriteString("State", "Profiles", "Docs");
    file.Close();
  }
  IniFile file(Path());
  ASSERT_EQ(file.ReadSection("Docs-items"), keys);
  for (size_t index = 0; index < keys.size(); ++index) {
    // The default is the opposite of the expected value, so a key that is not found fails here
    // instead of passing by chance.
    ASSERT_EQ(file.ReadBool("Docs-items", keys[index], index % 3 != 0), index % 3 == 0) << index;
  }
  // Adding all keys again after the erase shows that no trace of the old entries hides or doubles
  // the new ones, and that [State] behind them is untouched.
  file.EraseSection("Docs-items");
  for (const auto& key : keys) file.WriteBool("Docs-items", key, true);
  EXPECT_EQ(file.ReadSection("Docs-items").size(), keys.size());
  EXPECT_EQ(file.ReadString("State", "Profiles", ""), "Docs");
}

TEST_F(IniFileTest, CloseWritesOnlyWhenSomethingChanged) {
  Put("[State]\nHeight=480\n");
  struct stat before {};
  ASSERT_EQ(stat(Path().c_str(), &before), 0);
  {
    IniFile file(Path());
    file.ReadInteger("State", "Height", 0);
    file.Close();
  }
  // The bare line feeds are the evidence: any write would have turned them into CRLF.
  EXPECT_EQ(Get(), "[State]\nHeight=480\n");
  {
    // The destructor never writes; changes need Close().
    IniFile file(Path());
    file.WriteInteger("State", "Height", 500);
  }
  EXPECT_EQ(Get(), "[State]\nHeight=480\n");
}

TEST_F(IniFileTest, CloseReplacesTheFileWholeAndKeepsItsPermissions) {
  Put("[State]\nHeight=480\n");
  ASSERT_EQ(chmod(Path().c_str(), 0640), 0);
  struct stat before {};
  ASSERT_EQ(stat(Path().c_str(), &before), 0);
  IniFile file(Path());
  file.WriteInteger("State", "Height", 500);
  file.Close();
  struct stat after {};
  ASSERT_EQ(stat(Path().c_str(), &after), 0);
  // The old file still holds its inode while its replacement is created, so a renamed file must
  // show a different number. It also means the permissions have to be carried over explicitly.
  EXPECT_NE(after.st_ino, before.st_ino) << "written in place, not renamed over";
  // The mask drops the file type bits and keeps the permission bits.
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(Get(), "[State]\r\nHeight=500\r\n");
  EXPECT_EQ(tree_.List(), std::vector<std::string>{"settings.dat"}) << "temporary file left";
}

TEST_F(IniFileTest, ACreatedFileBeginsWithItsFirstSection) {
  IniFile file(Path());
  file.WriteString("State", "Saved_Files_Folder", "");
  file.Close();
  EXPECT_EQ(Get(), "[State]\r\nSaved_Files_Folder=\r\n");
}

TEST_F(IniFileTest, RefusedWritesRaiseAndLeaveTheFileAsItWas) {
  struct Row {
    const char* name;
    std::string path;
    void (*prepare)(const TempTree&);
  };
  // A rename needs write access to the folder, not to the file it replaces, so the read-only row
  // requires Close() to look at the file's own mode. The other two rows have no regular file at
  // the path at all.
  const Row rows[] = {
      {"read-only file", tree_.Path("ro/settings.dat"),
       [](const TempTree& tree) {
         tree.WriteFile("ro/settings.dat", "[State]\nHeight=480\n");
         chmod(tree.Path("ro/settings.dat").c_str(), 0444);
       }},
      {"missing folder", tree_.Path("missing/settings.dat"), [](const TempTree&) {}},
      {"a folder in the way", tree_.Path("dir/settings.dat"),
       [](const TempTree& tree) { tree.MakeFolder("dir/settings.dat"); }},
  };
  for (const auto& row : rows) {
    row.prepare(tree_);
    // Taken after prepare because the rows share one tree: the list already holds what this row
    // and the earlier ones set up.
    const std::vector<std::string> before = tree_.List();
    const std::string content_before = ReadIfFile(row.path);
    IniFile file(row.path);
    // Neither opening the path nor editing may raise, even with a folder in the way; the error
    // belongs to Close(), the only call inside the try block.
    file.WriteInteger("State", "Height", 500);
    try {
      file.Close();
      ADD_FAILURE() << row.name << ": no error";
    } catch (const SyncError& error) {
      EXPECT_EQ(std::string(error.what()), "Unable to write to " + row.path) << row.name;
    }
    // Comparing the whole listing also catches a leftover temporary file or a missing folder that
    // was created on the way.
    EXPECT_EQ(tree_.List(), before) << row.name;
    EXPECT_EQ(ReadIfFile(row.path), content_before) << row.name;
  }
}

TEST_F(IniFileTest, ReadOnlyFolderRefusesTheWrite) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into a read-only folder";
  tree_.WriteFile("locked/settings.dat", "[State]\r\nHeight=480\r\n");
  // The file itself stays writable; the folder's mode alone blocks the write, since the
  // replacement file has to be created inside it.
  ASSERT_EQ(chmod(tree_.Path("locked").c_str(), 0555), 0);
  IniFile file(tree_.Path("locked/settings.dat"));
  file.WriteInteger("State", "Height", 500);
  EXPECT_THROW(file.Close(), SyncError);
  EXPECT_EQ(tree_.ReadFile("locked/settings.dat"), "[State]\r\nHeight=480\r\n");
}

}  // namespace
}  // namespace tandemark
