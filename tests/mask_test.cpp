/*
 * Pins down how file masks are split and matched, mostly through tables whose rows carry a name
 * that is printed when the row fails. SplitText is tested on its own; a Mask is then built from
 * one mask string and asked about whole file names. A faulty mask raises SyncError only once
 * Matches is called, not while it is built, so the fault tests build first and expect the error
 * from the call. The last two tests cover moved masks and a mask with as many star groups as are
 * allowed.
 */
#include "engine/sync/mask.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sync/sync_error.h"

namespace tandemark {
namespace {

// Builds masks and names around the limit of thirty star groups: Repeat("*a", 2) gives "*a*a". A
// count of zero or less gives an empty string.
std::string Repeat(const std::string& text, int count) {
  std::string result;
  for (int i = 0; i < count; ++i) result += text;
  return result;
}

// Each delimiter ends a part and the end of the text ends one more, so n delimiters give n + 1
// parts. That is why "*.txt;" has an empty second part and an empty text still gives one part,
// never an empty list. Blanks around a part are kept.
TEST(SplitTextTest, SplitsAsIfOneDelimiterWereAppended) {
  struct Row {
    const char* name;
    std::string text;
    std::vector<std::string> parts;
  };
  const Row rows[] = {
      {"two masks", "*.txt;*.doc", {"*.txt", "*.doc"}},
      {"trailing delimiter keeps an empty part", "*.txt;", {"*.txt", ""}},
      {"empty text is one empty part", "", {""}},
      {"lone delimiter is two empty parts", ";", {"", ""}},
      {"empty part in the middle", "a;;b", {"a", "", "b"}},
      {"no trimming", " a ; b", {" a ", " b"}},
      {"no delimiter", "*.*", {"*.*"}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(SplitText(row.text, ';'), row.parts) << row.name;
  }
}

TEST(MaskTest, MatchesWholeNames) {
  struct Row {
    const char* name;
    std::string mask;
    std::string file;
    bool matches;
  };
  // The set rows need the closest reading. In "[c-a-e]" the pair c-a is reversed and adds nothing,
  // but c stays the start for the next dash, giving c to e: d matches and b does not. In "[^-~]"
  // the codes run from 94 to 126; a is compared as A, code 65, and falls outside, while the
  // backtick, 96, falls inside. The name "\xff" "abc" is written as two literals because a hex
  // escape would take a, b and c as further digits.
  const Row rows[] = {
      // Literal characters and letter case.
      {"literal", "abc", "abc", true},
      {"literal is a whole-name match, not a prefix", "abc", "abcd", false},
      {"literal is a whole-name match, not a suffix", "bc", "abc", false},
      {"upper-case mask matches lower-case name", "ABC.TXT", "abc.txt", true},
      {"lower-case mask matches upper-case name", "abc", "ABC", true},
      {"mixed case", "ReadMe", "rEADmE", true},
      {"letters beyond a to z do not fold", "\xc3\xa9", "\xc3\x89", false},
      {"same non-ASCII letter", "\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9", true},
      {"masks are not trimmed", " *.doc", "a.doc", false},
      {"leading space in mask and name", " *.doc", " a.doc", true},

      // "*" and its groups.
      {"star alone matches anything", "*", "anything at all", true},
      {"star matches an empty run", "a*b", "ab", true},
      {"star matches a long run", "a*b", "axxxxb", true},
      {"default mask needs a dot", "*.*", "readme", false},
      {"default mask with a dot", "*.*", "a.b", true},
      {"default mask with several dots", "*.*", "archive.tar.gz", true},
      {"default mask with a leading dot", "*.*", ".profile", true},
      {"extension mask", "*.txt", "notes.txt", true},
      {"extension mask against a longer extension", "*.txt", "a.txt.bak", false},
      {"extension mask against the bare extension", "*.txt", ".txt", true},
      {"star then question mark is one star", "*?", "a", true},
      {"question marks after a star add nothing", "a*??", "a", true},
      {"question mark before a star still needs a character", "a?*", "a", false},
      {"question mark before a star takes one", "a?*", "ab", true},
      {"stars in order", "*a*b*c*", "xaybzc", true},
      {"stars out of order", "*a*b*c*", "xcybza", false},
      {"star backtracks over a repeated prefix", "*aab", "aaab", true},
      {"star backtracks to the last occurrence", "*.tar.gz", "x.tar.tar.gz", true},
      {"middle star backtracks", "a*b*c", "abbbcbc", true},
      {"star cannot make up a missing tail", "*abc", "abab", false},
      {"thirty star groups are allowed", Repeat("*a", 30), Repeat("a", 30), true},
      {"a star and question mark run is one group", Repeat("*?", 40), "x", true},

      // "?".
      {"question mark takes one character", "?", "a", true},
      {"question mark takes no more than one", "?", "ab", false},
      {"question mark takes exactly one", "a?c", "ac", false},
      {"question mark takes a two-byte character", "?", "\xc3\xa9", true},
      {"question mark takes a four-byte character", "?", "\xf0\x9f\x98\x80", true},
      {"question mark takes one invalid byte", "?", "\xff", true},
      {"truncated sequence is two characters", "??", "\xe2\x82", true},
      {"truncated sequence is not one character", "?", "\xe2\x82", false},
      {"overlong form is two characters", "??", "\xc0\xaf", true},
      {"encoded surrogate is three characters", "???", "\xed\xa0\x80", true},

      // Sets.
      {"set member", "[abc]", "b", true},
      {"set non-member", "[abc]", "d", false},
      {"negated set non-member", "[!abc]", "d", true},
      {"negated set member", "[!abc]", "a", false},
      {"set takes exactly one character", "[abc]", "ab", false},
      {"range folds letters", "[a-c]x", "Bx", true},
      {"negated range folds letters", "[!a-c]", "B", false},
      {"range with mixed-case ends", "[A-c]", "b", true},
      {"ranges compare folded codes: a is A, outside ^ to ~", "[^-~]", "a", false},
      {"ranges compare folded codes: ` lies in ^ to ~", "[^-~]", "`", true},
      {"single then range", "[ab-d]", "a", true},
      {"single then range, range member", "[ab-d]", "c", true},
      {"dash after a range continues it", "[a-c-e]", "d", true},
      {"dash after a range reaches its end", "[a-c-e]", "e", true},
      {"dash after a range stops at its end", "[a-c-e]", "f", false},
      {"dash after a range starts at the range's first character", "[c-a-e]", "b", false},
      {"dash after a range starts at the range's first character, member", "[c-a-e]", "d", true},
      {"reversed pair adds nothing, not even its start", "[z-ab]", "z", false},
      {"reversed pair adds nothing, not even its end", "[z-ab]", "a", false},
      {"character after a reversed pair", "[z-ab]", "b", true},
      {"dash before the closing bracket is itself", "[a-]", "-", true},
      {"character before a closing dash is itself", "[a-]", "a", true},
      {"no range before a closing dash", "[a-]", "b", false},
      {"range by code point", "[\xc3\xa0-\xc3\xbf]", "\xc3\xa9", true},
      {"range by code point, Greek", "[\xce\xb1-\xcf\x89]", "\xce\xb2", true},
      {"range by code point, outside", "[\xce\xb1-\xcf\x89]", "b", false},
      {"star in a set is literal", "[*]", "*", true},
      {"star in a set is not a wildcard", "[*]", "a", false},
      {"question mark in a set is literal", "[?]", "a", false},
      {"open bracket in a set", "[[]", "[", true},
      {"exclamation mark after the first in a set is literal", "[a!]", "!", true},
      {"negated exclamation mark", "[!!]", "!", false},
      {"set in the middle", "file[0-9].txt", "file7.txt", true},
      {"set in the middle, no match", "file[0-9].txt", "filex.txt", false},

      // Characters that are special only inside a set, and invalid bytes.
      {"closing bracket outside a set is ordinary", "a]b", "a]b", true},
      {"closing bracket outside a set must be there", "a]b", "ab", false},
      {"exclamation mark outside a set is ordinary", "!a", "!a", true},
      {"dash outside a set is ordinary", "-x", "-x", true},
      {"invalid byte matches the same byte", "\xff*",
       "\xff"
       "abc",
       true},
      {"invalid byte does not match another byte", "\xfe", "\xff", false},
      {"invalid byte is not the character it starts", "\xc3", "\xc3\xa9", false},
      {"range of invalid bytes", "[\x80-\xff]", "\x90", true},
      {"range of invalid bytes holds no real character", "[\x80-\xff]", "\xc3\xa9", false},

      // The empty mask.
      {"empty mask matches nothing", "", "a", false},
      {"empty mask does not match an empty name", "", "", false},
  };
  // An exception from one row would leave the loop and keep the later rows from being checked, so
  // this table holds valid masks only; the empty mask counts as valid and matches nothing.
  for (const Row& row : rows) {
    EXPECT_EQ(Mask(row.mask).Matches(row.file), row.matches) << row.name;
  }
}

// Positions count characters from 1 and name the place where the fault becomes certain. "[z-a]" is
// known to be empty only at its closing bracket, character 5. "[abc" has four characters and
// reports 5, one past its end. A dash that opens a set is reported itself, as 2 in "[-]".
TEST(MaskTest, InvalidMasksRaiseWithTheFaultPosition) {
  struct Row {
    const char* name;
    std::string mask;
    std::string message;
  };
  // In the two rows on the star limit, sixty characters come first. The star of "*b" is then
  // character 61; in the other row an extra a moves it to 62, where the run "**?*" counts as one
  // group and is reported at its first star. The message shows the mask with A to Z lower-cased,
  // but with its other bytes unchanged.
  const Row rows[] = {
      {"reversed range leaves the set empty", "[z-a]", "'[z-a]' is an invalid mask at (5)"},
      {"empty set", "[]", "'[]' is an invalid mask at (2)"},
      {"empty negated set", "[!]", "'[!]' is an invalid mask at (3)"},
      {"negated reversed range", "[!z-a]", "'[!z-a]' is an invalid mask at (6)"},
      {"reversed ranges only", "[z-a-b]x", "'[z-a-b]x' is an invalid mask at (7)"},
      {"missing bracket", "[abc", "'[abc' is an invalid mask at (5)"},
      {"lone bracket", "[", "'[' is an invalid mask at (2)"},
      {"lone negated bracket", "[!", "'[!' is an invalid mask at (3)"},
      {"missing bracket after a dash", "a[b-", "'a[b-' is an invalid mask at (5)"},
      {"missing bracket after a range", "[a-c", "'[a-c' is an invalid mask at (5)"},
      {"missing bracket after a range's dash", "[a-c-", "'[a-c-' is an invalid mask at (6)"},
      {"dash alone", "[-]", "'[-]' is an invalid mask at (2)"},
      {"dash first", "[-a]", "'[-a]' is an invalid mask at (2)"},
      {"dash first in a negated set", "[!-a]", "'[!-a]' is an invalid mask at (3)"},
      {"thirty-first star group", Repeat("*a", 30) + "*b",
       "'" + Repeat("*a", 30) + "*b' is an invalid mask at (61)"},
      {"thirty-first group starting with several stars", Repeat("a*", 30) + "a**?*",
       "'" + Repeat("a*", 30) + "a**?*' is an invalid mask at (62)"},
      {"first fault wins", "[]*[", "'[]*[' is an invalid mask at (2)"},
      {"mask lower-cased in the message", "DOC[Z-A]", "'doc[z-a]' is an invalid mask at (8)"},
      {"only A to Z lower-cased", "\xc3\x89[]", "'\xc3\x89[]' is an invalid mask at (3)"},
      {"positions count characters, not bytes", "\xc3\xa9\xc3\xa9[z-a]",
       "'\xc3\xa9\xc3\xa9[z-a]' is an invalid mask at (7)"},
      {"missing bracket counts characters", "\xc3\xa9[", "'\xc3\xa9[' is an invalid mask at (3)"},
      {"an invalid byte counts as one character", "\xff[]", "'\xff[]' is an invalid mask at (3)"},
  };
  for (const Row& row : rows) {
    const Mask mask(row.mask);
    // The same mask object is asked four times, so the error has to come at each call and not just
    // the first. It must not depend on the name either: an empty name raises it too, although
    // there is nothing to compare.
    for (const std::string file : {"a", "", "[]", "x.txt"}) {
      // ADD_FAILURE only records the failure, so the remaining names are still tried. An exception
      // of another type is not caught here and fails the test as a whole.
      try {
        mask.Matches(file);
        ADD_FAILURE() << row.name << ": no error for '" << file << "'";
      } catch (const SyncError& error) {
        EXPECT_EQ(error.what(), row.message) << row.name;
      }
    }
  }
}

// Covers both kinds of fault, a set left empty and too many star groups: forty here, where thirty
// are allowed.
TEST(MaskTest, BuildingAnInvalidMaskRaisesNothing) {
  EXPECT_NO_THROW(Mask("[z-a]"));
  EXPECT_NO_THROW(Mask(Repeat("*a", 40)));
}

// Moves once by construction and once by assignment over a mask that already has a program. The
// last check shows that the assignment replaced the old "x" rather than adding to it. A mask is
// not asked again after it has been moved from.
TEST(MaskTest, MovedMaskKeepsItsProgram) {
  Mask first("*.txt");
  Mask second(std::move(first));
  EXPECT_TRUE(second.Matches("a.txt"));
  Mask third("x");
  third = std::move(second);
  EXPECT_TRUE(third.Matches("b.TXT"));
  EXPECT_FALSE(third.Matches("x"));
}

TEST(MaskTest, ManyStarsAgainstALongNameFinishes) {
  // Exponential backtracking would not end here; a bounded matcher answers at once.
  const Mask mask(Repeat("*a", 29) + "*b");
  // Twenty-nine "*a" groups and one "*b" make exactly thirty, so the mask is valid. A name without
  // any b must fail, and that is the costly case: a matcher that tried each way to place 29
  // letters among 250 would have to exhaust them all. With a b at the end, the same mask matches.
  EXPECT_FALSE(mask.Matches(std::string(250, 'a')));
  EXPECT_TRUE(mask.Matches(std::string(250, 'a') + "b"));
}

}  // namespace
}  // namespace tandemark
