#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tandemark {

// The settings file in INI form, read whole when opened and, when anything
// changed, written back whole by Close() through a temporary file renamed
// over it. Section names and keys compare without regard to letter case,
// except the keys of "-items" sections (folder names are case-sensitive).
class IniFile {
 public:
  // A missing or unreadable file reads as empty.
  explicit IniFile(std::string path);
  ~IniFile();
  IniFile(const IniFile&) = delete;
  IniFile& operator=(const IniFile&) = delete;

  // Writes the file back when anything changed; a refused write raises
  // "Unable to write to <path>" and leaves the file as it was.
  void Close();  // throw SyncError

  const std::string& path() const;

  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& default_value) const;
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  int32_t ReadInteger(const std::string& section, const std::string& key,
                      int32_t default_value) const;
  void WriteInteger(const std::string& section, const std::string& key, int32_t value);
  bool ReadBool(const std::string& section, const std::string& key, bool default_value) const;
  void WriteBool(const std::string& section, const std::string& key, bool value);
  // The section's key names in file order.
  std::vector<std::string> ReadSection(const std::string& section) const;
  void EraseSection(const std::string& section);
  bool ValueExists(const std::string& section, const std::string& key) const;

 private:
  struct Content;
  std::unique_ptr<Content> content_;
};

// The integer form of a value: leading spaces, an optional sign, then
// decimal digits or hexadecimal ones after "$", "x", "X", "0x" or "0X".
// Nothing for any other text or a value outside the signed 32-bit range.
std::optional<int32_t> ParseInteger(std::string_view text);

}  // namespace tandemark
