#pragma once

#include <string>
#include <vector>

namespace tandemark {

// The "Profiles" value: names quoted (inner quotes doubled) when they hold a
// space, a control character, a comma or a quote, joined by ",".
std::string ToCommaText(const std::vector<std::string>& names);
std::vector<std::string> FromCommaText(const std::string& text);

}  // namespace tandemark
