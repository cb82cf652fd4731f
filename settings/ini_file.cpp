#include "settings/ini_file.h"

#include <charconv>
#include <optional>
#include <unordered_map>
#include <utility>

#include "engine/sync/sync_error.h"
#include "platform/whole_file.h"

namespace tandemark {

namespace {

constexpr char kItemsSuffix[] = "-items";

std::string_view TrimSpaces(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

std::string FoldCase(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

bool IsItemsSection(std::string_view section) {
  constexpr size_t suffix_length = sizeof kItemsSuffix - 1;
  return section.size() >= suffix_length &&
         FoldCase(section.substr(section.size() - suffix_length)) == kItemsSuffix;
}

// The section name of a header line "[name]" (spaces around the brackets
// allowed), or nothing. The name runs to the last "]" so that a profile name
// holding "]" survives.
std::optional<std::string_view> HeaderName(std::string_view line) {
  const std::string_view trimmed = TrimSpaces(line);
  if (trimmed.size() < 2 || trimmed.front() != '[' || trimmed.back() != ']') return std::nullopt;
  return trimmed.substr(1, trimmed.size() - 2);
}

}  // namespace

// A line is kept as read; key lines also carry their key and value with the
// spaces around them removed. Reads and writes go to the first section of a
// name and to the first line of a key within it, through the indexes below;
// later duplicates stay in the file untouched.
struct IniFile::Content {
  struct Line {
    std::string text;
    bool is_key = false;
    std::string key;
    std::string value;
  };

  struct Section {
    std::string name;
    std::string header;
    bool case_sensitive_keys = false;
    std::vector<Line> lines;
    std::unordered_map<std::string, size_t> first_line_of_key;

    std::string KeyIndexName(std::string_view key) const {
      return case_sensitive_keys ? std::string(key) : FoldCase(key);
    }
    const Line* Find(std::string_view key) const {
      const auto found = first_line_of_key.find(KeyIndexName(TrimSpaces(key)));
      return found == first_line_of_key.end() ? nullptr : &lines[found->second];
    }
  };

  std::string path;
  // Lines before the first header: they belong to no section and are kept.
  std::vector<std::string> preamble;
  std::vector<std::unique_ptr<Section>> sections;
  std::unordered_map<std::string, Section*> first_section_of_name;
  bool changed = false;

  void IndexSections() {
    first_section_of_name.clear();
    for (const auto& section : sections) {
      first_section_of_name.emplace(FoldCase(section->name), section.get());
    }
  }

  Section* FindSection(std::string_view name) const {
    const auto found = first_section_of_name.find(FoldCase(name));
    return found == first_section_of_name.end() ? nullptr : found->second;
  }

  Section& AddSection(std::string name, std::string header) {
    auto section = std::make_unique<Section>();
    section->case_sensitive_keys = IsItemsSection(name);
    section->name = std::move(name);
    section->header = std::move(header);
    Section& added = *section;
    sections.push_back(std::move(section));
    first_section_of_name.emplace(FoldCase(added.name), &added);
    return added;
  }

  static Line ParseLine(std::string text) {
    Line line;
    line.text = std::move(text);
    const size_t equals = line.text.find('=');
    if (equals != std::string::npos) {
      line.is_key = true;
      line.key = TrimSpaces(std::string_view(line.text).substr(0, equals));
      line.value = TrimSpaces(std::string_view(line.text).substr(equals + 1));
    }
    return line;
  }

  // Every line from `position` on must be a blank one (never indexed), so no
  // index entry moves.
  void InsertLine(Section& section, size_t position, Line line) {
    if (line.is_key) section.first_line_of_key.emplace(section.KeyIndexName(line.key), position);
    section.lines.insert(section.lines.begin() + static_cast<ptrdiff_t>(position), std::move(line));
  }

  void Parse(std::string_view data) {
    Section* current = nullptr;
    while (!data.empty()) {
      size_t end = data.find('\n');
      std::string_view line = data.substr(0, end);
      data.remove_prefix(end == std::string_view::npos ? data.size() : end + 1);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (const auto name = HeaderName(line)) {
        current = &AddSection(std::string(*name), std::string(line));
      } else if (current == nullptr) {
        preamble.emplace_back(line);
      } else {
        InsertLine(*current, current->lines.size(), ParseLine(std::string(line)));
      }
    }
  }

  std::string Serialise() const {
    std::string data;
    for (const auto& line : preamble) data.append(line).append("\r\n");
    for (const auto& section : sections) {
      data.append(section->header).append("\r\n");
      for (const auto& line : section->lines) data.append(line.text).append("\r\n");
    }
    return data;
  }

  // The key is what the written line reads back as: a key holding "=" is
  // cut there, as it would be when the file is read again.
  void Write(const std::string& section_name, const std::string& key, const std::string& value) {
    changed = true;
    Section* section = FindSection(section_name);
    if (section == nullptr) section = &AddSection(section_name, "[" + section_name + "]");
    Line line = ParseLine(key + "=" + value);
    const auto found = section->first_line_of_key.find(section->KeyIndexName(line.key));
    if (found != section->first_line_of_key.end()) {
      section->lines[found->second] = std::move(line);
      return;
    }
    // After the section's last line that is not blank, so blank lines that
    // separate it from the next section stay where they are.
    size_t position = section->lines.size();
    while (position > 0 && TrimSpaces(section->lines[position - 1].text).empty()) --position;
    InsertLine(*section, position, std::move(line));
  }
};

IniFile::IniFile(std::string path) : content_(std::make_unique<Content>()) {
  content_->path = std::move(path);
  content_->Parse(platform::ReadWholeFile(content_->path).value_or(""));
}

IniFile::~IniFile() = default;

const std::string& IniFile::path() const { return content_->path; }

void IniFile::Close() {
  if (!content_->changed) return;
  if (!platform::WriteWholeFile(content_->path, content_->Serialise())) {
    throw SyncError("Unable to write to " + content_->path);
  }
  content_->changed = false;
}

std::string IniFile::ReadString(const std::string& section, const std::string& key,
                                const std::string& default_value) const {
  const Content::Section* found = content_->FindSection(section);
  const Content::Line* line = found == nullptr ? nullptr : found->Find(key);
  return line == nullptr ? default_value : line->value;
}

void IniFile::WriteString(const std::string& section, const std::string& key,
                          const std::string& value) {
  content_->Write(section, key, value);
}

int32_t IniFile::ReadInteger(const std::string& section, const std::string& key,
                             int32_t default_value) const {
  const Content::Section* found = content_->FindSection(section);
  const Content::Line* line = found == nullptr ? nullptr : found->Find(key);
  if (line == nullptr) return default_value;
  return ParseInteger(line->value).value_or(default_value);
}

void IniFile::WriteInteger(const std::string& section, const std::string& key, int32_t value) {
  content_->Write(section, key, std::to_string(value));
}

bool IniFile::ReadBool(const std::string& section, const std::string& key,
                       bool default_value) const {
  return ReadInteger(section, key, default_value ? 1 : 0) != 0;
}

void IniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
  content_->Write(section, key, value ? "1" : "0");
}

std::vector<std::string> IniFile::ReadSection(const std::string& section) const {
  std::vector<std::string> keys;
  const Content::Section* found = content_->FindSection(section);
  if (found == nullptr) return keys;
  keys.reserve(found->first_line_of_key.size());
  for (size_t index = 0; index < found->lines.size(); ++index) {
    const Content::Line& line = found->lines[index];
    // A repeated key is listed once, as its first line spells it.
    if (line.is_key && found->first_line_of_key.at(found->KeyIndexName(line.key)) == index) {
      keys.push_back(line.key);
    }
  }
  return keys;
}

void IniFile::EraseSection(const std::string& section) {
  const std::string folded = FoldCase(section);
  auto& sections = content_->sections;
  const auto size_before = sections.size();
  // Every section of the name goes: a duplicate left behind would take the
  // erased one's place and mix its old keys into what is written next.
  std::erase_if(sections, [&](const auto& each) { return FoldCase(each->name) == folded; });
  if (sections.size() == size_before) return;
  content_->changed = true;
  content_->IndexSections();
}

bool IniFile::ValueExists(const std::string& section, const std::string& key) const {
  const Content::Section* found = content_->FindSection(section);
  return found != nullptr && found->Find(key) != nullptr;
}

std::optional<int32_t> ParseInteger(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::nullopt;
  text.remove_prefix(first);
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    base = 16;
    text.remove_prefix(2);
  } else if (text.starts_with("$") || text.starts_with("x") || text.starts_with("X")) {
    base = 16;
    text.remove_prefix(1);
  }
  uint64_t magnitude = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  const uint64_t limit = negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1;
  if (magnitude > limit) return std::nullopt;
  return static_cast<int32_t>(negative ? -static_cast<int64_t>(magnitude)
                                       : static_cast<int64_t>(magnitude));
}

}  // namespace tandemark
