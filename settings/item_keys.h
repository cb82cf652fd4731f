#pragma once

#include <optional>
#include <string>

namespace tandemark {

// A folder's key in a profile's "-items" section. A name that a key cannot
// hold as it is (an "=", a space at either end, a control byte) is written
// as "%" followed by the name with each of those bytes and "%" itself as
// "%XX" (hexadecimal). Folder names begin with "/", so no key of a file
// written before begins with "%": every older key reads as it always did.
std::string ItemKeyOf(const std::string& folder);

// The folder a key names; nullopt for an escaped key that is malformed.
std::optional<std::string> FolderOfItemKey(const std::string& key);

}  // namespace tandemark
