#pragma once

#include <string>

namespace tandemark {

// A path as an outcome line shows it: every control byte as "?", so that the
// line stays one line in the list and in the log. Questions and boxes get
// the path unchanged.
std::string VisiblePath(std::string path);

// The path an outcome line names: the text after its tag, and for a
// "[Failed] " line the part before the " (reason)".
std::string PathOfOutcomeLine(const std::string& line);

// The path a "[New file] ", "[Replaced] " or "[Saved] " line names, which the
// run wrote; empty for every other line.
std::string WrittenPathOfOutcomeLine(const std::string& line);

}  // namespace tandemark
