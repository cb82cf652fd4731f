/*
 * Checks the text form of a name list in both directions: the exact text written, the looser text
 * accepted when reading, and lists that must survive writing and reading. The first two tests
 * share one row type, and the first also reads its own expected text back. The second only reads,
 * because several of its texts give the same list and writing could not restore them.
 */
#include "settings/comma_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tandemark {
namespace {

using Names = std::vector<std::string>;

struct Case {
  const char* name;
  Names names;
  std::string text;
};

TEST(CommaTextTest, WritesNamesQuotedOnlyWhenTheyNeedIt) {
  // A single empty name is written as a pair of quotes, because empty text already stands for an
  // empty list. Two empty names need no quotes, as the comma alone tells them apart.
  const Case cases[] = {
      {"no names", {}, ""},
      {"one name", {"Docs"}, "Docs"},
      {"in list order", {"b", "a", "C"}, "b,a,C"},
      {"one empty name", {""}, "\"\""},
      {"two empty names", {"", ""}, ","},
      {"empty name among others", {"a", "", "b"}, "a,,b"},
      {"space", {"My docs"}, "\"My docs\""},
      {"comma", {"a,b"}, "\"a,b\""},
      {"quote", {"say \"hi\""}, "\"say \"\"hi\"\"\""},
      {"quote alone", {"a\"b"}, "\"a\"\"b\""},
      {"tab", {"a\tb"}, "\"a\tb\""},
      {"control character", {"a\x01"}, "\"a\x01\""},
      {"delete character", {"a\x7f"}, "\"a\x7f\""},
      {"other punctuation", {"a;b=c[d]"}, "a;b=c[d]"},
      {"utf-8", {"Dokumente-\xC3\xA4"}, "Dokumente-\xC3\xA4"},
      {"mixed", {"Docs", "My music", "x"}, "Docs,\"My music\",x"},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(ToCommaText(row.names), row.text) << row.name;
    EXPECT_EQ(FromCommaText(row.text), row.names) << row.name << " (read back)";
  }
}

TEST(CommaTextTest, ReadsHandTypedText) {
  // The NUL row passes its length, 3, since a plain literal would end at the NUL. The control
  // character row is split into pieces because a hex escape would otherwise take the following "a"
  // or "b" as a further digit.
  const Case cases[] = {
      {"empty text", {}, ""},
      {"blanks only", {}, "  \t "},
      {"blanks before and after", {"a", "b"}, "  a , b  "},
      {"unquoted blank separates", {"My", "docs"}, "My docs"},
      {"quoted blank kept", {"My docs"}, "\"My docs\""},
      {"doubled quote", {"a\"b"}, "\"a\"\"b\""},
      {"unmatched quote runs to the end", {"a, b"}, "\"a, b"},
      {"text right after a closing quote", {"a", "b"}, "\"a\"b"},
      {"quote inside an unquoted name", {"a\"b"}, "a\"b"},
      {"trailing comma adds one empty name", {"a", ""}, "a,"},
      {"comma then blanks adds nothing", {"a"}, "a, "},
      {"lone comma", {"", ""}, ","},
      {"only one comma consumed", {"a", "", "b"}, "a , , b"},
      {"leading comma", {"", "a"}, ",a"},
      {"control characters are blanks",
       {"a", "b"},
       "\x01"
       "a\x02"
       "b\x1f"},
      {"nul is a blank", {"a", "b"}, std::string("a\0b", 3)},
      {"empty quoted name", {""}, "\"\""},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(FromCommaText(row.text), row.names) << row.name;
  }
}

TEST(CommaTextTest, AnyListOfNamesRoundTrips) {
  // Names made of the separators themselves are the hard cases here. The NUL name gives its length
  // of 10: three letters, the NUL and six letters.
  const Names lists[] = {
      {"", "x", ""},
      {" ", "\"", ",", "\"\""},
      {" lead", "trail ", "\"quoted\""},
      {std::string("nul\0inside", 10), "\x7f"},
      {std::string(10'000, 'n'), "a b c"},
  };
  for (const auto& names : lists) {
    EXPECT_EQ(FromCommaText(ToCommaText(names)), names) << ToCommaText(names);
  }
}

}  // namespace
}  // namespace tandemark
