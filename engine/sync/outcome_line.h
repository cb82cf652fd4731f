#pragma once

#include <string>

namespace tandemark {

// The path an outcome line names: the text after its tag, and for a
// "[Failed] " line the part before the " (reason)".
std::string PathOfOutcomeLine(const std::string& line);

// The path a "[New file] ", "[Replaced] " or "[Saved] " line names, which the
// run wrote; empty for every other line.
std::string WrittenPathOfOutcomeLine(const std::string& line);

}  // namespace tandemark
