/*
 * Converts a list of names to one text and back. ToCommaText quotes only the names that need it,
 * and FromCommaText undoes this so that empty names and an empty list survive the round trip. The
 * reader accepts more than the writer makes: blanks alone also separate names, so "a b" gives two.
 */
#include "settings/comma_text.h"

#include <algorithm>

namespace tandemark {

namespace {

// Spaces and control characters.
bool IsBlank(char c) {
  // Without the cast, bytes from 0x80 up, as in UTF-8 names, would be negative where char is
  // signed and would count as blank.
  const auto byte = static_cast<unsigned char>(c);
  return byte <= ' ' || byte == 0x7F;
}

bool NeedsQuotes(const std::string& name) {
  return std::any_of(name.begin(), name.end(),
                     [](char c) { return IsBlank(c) || c == ',' || c == '"'; });
}

}  // namespace

std::string ToCommaText(const std::vector<std::string>& names) {
  // Joined as they are, one empty name would be no name at all.
  if (names.size() == 1 && names.front().empty()) return "\"\"";
  std::string text;
  for (size_t index = 0; index < names.size(); ++index) {
    if (index > 0) text += ',';
    const std::string& name = names[index];
    if (!NeedsQuotes(name)) {
      text += name;
      continue;
    }
    text += '"';
    // The name a"b is written as "a""b".
    for (char c : name) {
      if (c == '"') text += '"';
      text += c;
    }
    text += '"';
  }
  return text;
}

std::vector<std::string> FromCommaText(const std::string& text) {
  std::vector<std::string> names;
  size_t position = 0;
  const size_t end = text.size();
  auto skip_blanks = [&] {
    while (position < end && IsBlank(text[position])) ++position;
  };
  skip_blanks();
  while (position < end) {
    std::string name;
    if (text[position] == '"') {
      // To the matching quote, a doubled one standing for one; an unmatched
      // quote runs to the end.
      ++position;
      while (position < end) {
        if (text[position] == '"') {
          if (position + 1 < end && text[position + 1] == '"') {
            name += '"';
            position += 2;
            continue;
          }
          ++position;
          break;
        }
        name += text[position++];
      }
    } else {
      const size_t start = position;
      while (position < end && !IsBlank(text[position]) && text[position] != ',') ++position;
      // The name is empty when a comma stands right at the start: ",a" gives "" and then "a".
      name = text.substr(start, position - start);
    }
    names.push_back(std::move(name));
    skip_blanks();
    if (position < end && text[position] == ',') {
      ++position;
      // The loop ends with the text, so the empty name after a final comma is added here: "a,"
      // gives "a" and "". If blanks follow that comma, no name is added.
      if (position == end) names.emplace_back();
      skip_blanks();
    }
  }
  return names;
}

}  // namespace tandemark
