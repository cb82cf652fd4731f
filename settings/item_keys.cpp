/*
 * Turns a folder name into an INI key and back. ItemKeyOf passes ordinary names through and
 * otherwise escapes them behind a leading "%". FolderOfItemKey takes that "%" as the sign to
 * decode, so the two must change together.
 */
#include "settings/item_keys.h"

#include <cstdio>

namespace tandemark {
namespace {

constexpr char kEscaped = '%';

bool IsControl(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

// What reading a key would drop or split at, wherever it stands.
bool HeldAsItIs(const std::string& folder) {
  if (folder.starts_with(' ') || folder.ends_with(' ')) return false;
  for (const char c : folder) {
    if (c == '=' || IsControl(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Takes both letter cases, though ItemKeyOf writes capitals; -1 marks a character that is no
// hexadecimal digit.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string ItemKeyOf(const std::string& folder) {
  if (HeldAsItIs(folder)) return folder;
  std::string key(1, kEscaped);
  for (size_t index = 0; index < folder.size(); ++index) {
    const auto byte = static_cast<unsigned char>(folder[index]);
    const bool at_an_end = index == 0 || index + 1 == folder.size();
    if (byte == kEscaped || byte == '=' || IsControl(byte) || (byte == ' ' && at_an_end)) {
      // Two digits, the percent sign and the closing NUL fill the four bytes: "/a=b" becomes
      // "%/a%3Db".
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", byte);
      key += hex;
    } else {
      key += static_cast<char>(byte);
    }
  }
  return key;
}

std::optional<std::string> FolderOfItemKey(const std::string& key) {
  if (!key.starts_with(kEscaped)) return key;
  std::string folder;
  for (size_t index = 1; index < key.size(); ++index) {
    if (key[index] != kEscaped) {
      folder += key[index];
      continue;
    }
    // Both digits must lie inside the key: "%/a%4" has size 5 and its escape at index 3, so it is
    // refused.
    if (index + 2 >= key.size()) return std::nullopt;
    const int high = HexValue(key[index + 1]);
    const int low = HexValue(key[index + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    folder += static_cast<char>(high * 16 + low);
    index += 2;
  }
  return folder;
}

}  // namespace tandemark
