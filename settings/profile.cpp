/*
 * Stores a profile in two INI sections, one under its name for the single options and one with the
 * "-items" suffix for the folder ticks, and turns a profile into the options of a run. Loading
 * does not trust the file: numbers are brought into range, and folder entries that could lead out
 * of the root are dropped. Saving and deleting also rewrite the shared list of profile names.
 * Changes stay in the IniFile, as nothing here calls Close(); that is left to the caller.
 */
#include "settings/profile.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "engine/roots/subfolders.h"
#include "settings/app_state.h"
#include "settings/comma_text.h"
#include "settings/item_keys.h"

namespace tandemark {

namespace {

constexpr char kItemsSuffix[] = "-items";
constexpr char kProfilesKey[] = "Profiles";

// A relative folder name that stays below its root: it begins with "/" (a
// name without it would extend the root's own name, "/data" + "x"), no
// component of it is ".." and it holds no NUL byte (the system would end the
// path there, so "/..\0" would name the root's parent).
bool StaysBelowRoot(std::string_view name) {
  if (!name.starts_with('/') || name.find('\0') != std::string_view::npos) return false;
  // Goes through the components between slashes: "/a/../b" gives "", "a", then "..", which refuses
  // it. Whole components are compared, so "/..a" passes.
  while (!name.empty()) {
    const size_t slash = name.find('/');
    if (name.substr(0, slash) == "..") return false;
    if (slash == std::string_view::npos) break;
    name.remove_prefix(slash + 1);
  }
  return true;
}

// A selection index held within 0 to 2 by its radio group; below 0 nothing
// is selected.
int32_t HoldSelection(int32_t value) { return value < 0 ? -1 : std::min(value, 2); }

// Replaces the whole list, so a name absent from `profile_names` is no longer listed even if its
// sections are still in the file.
void WriteProfileNames(IniFile& file, const std::vector<std::string>& profile_names) {
  file.WriteString(kStateSection, kProfilesKey, ToCommaText(profile_names));
}

}  // namespace

void SaveProfile(IniFile& file, const std::string& name, const Profile& profile,
                 const std::vector<std::string>& profile_names) {
  file.WriteString(name, "Source", profile.source);
  file.WriteString(name, "Destination", profile.destination);
  file.WriteInteger(name, "Hours", profile.hours);
  file.WriteInteger(name, "Mins", profile.minutes);
  file.WriteInteger(name, "Compare", profile.compare);
  file.WriteInteger(name, "Type", profile.type);
  file.WriteBool(name, "Hidden", profile.exclude_hidden);
  file.WriteBool(name, "Include", profile.include);
  file.WriteBool(name, "Exclude", profile.exclude);
  file.WriteString(name, "Mask", profile.mask);
  file.WriteBool(name, "OnStart", profile.on_start);
  file.WriteBool(name, "OnClose", profile.on_close);
  file.WriteBool(name, "UseTime", profile.use_time);
  file.WriteBool(name, "SaveOld", profile.save_old);
  file.WriteBool(name, "Archive", profile.archive);
  file.WriteBool(name, "Reset", profile.reset);
  file.WriteBool(name, "OnChange", profile.on_change);

  const std::string items = name + kItemsSuffix;
  // Writing sets single keys, so without this a folder dropped from the profile would keep its old
  // entry and come back at the next load.
  file.EraseSection(items);
  for (const FolderEntry& entry : profile.folders) {
    // The name goes through ItemKeyOf because an "=" or an outer space in it would not survive as
    // a plain key.
    file.WriteBool(items, ItemKeyOf(entry.name), entry.ticked);
  }

  WriteProfileNames(file, profile_names);
}

Profile LoadProfile(const IniFile& file, const std::string& name) {
  Profile profile;
  profile.source = file.ReadString(name, "Source", "");
  profile.destination = file.ReadString(name, "Destination", "");
  // An hour of 25 becomes 23 and one of -4 becomes 0. The defaults given here and below repeat the
  // initialisers of Profile, so a missing section loads as a default Profile; change both
  // together.
  profile.hours = std::clamp(file.ReadInteger(name, "Hours", 0), 0, 23);
  profile.minutes = std::clamp(file.ReadInteger(name, "Mins", 1), 0, 59);
  // A stored 7 becomes 2 and a stored -5 becomes -1, while a missing key gives 2.
  profile.compare = HoldSelection(file.ReadInteger(name, "Compare", 2));
  profile.type = HoldSelection(file.ReadInteger(name, "Type", 0));
  profile.exclude_hidden = file.ReadBool(name, "Hidden", true);
  profile.include = file.ReadBool(name, "Include", true);
  profile.exclude = file.ReadBool(name, "Exclude", false);
  profile.mask = file.ReadString(name, "Mask", "*.*");
  profile.on_start = file.ReadBool(name, "OnStart", false);
  profile.on_close = file.ReadBool(name, "OnClose", false);
  profile.use_time = file.ReadBool(name, "UseTime", false);
  profile.save_old = file.ReadBool(name, "SaveOld", false);
  profile.archive = file.ReadBool(name, "Archive", false);
  profile.reset = file.ReadBool(name, "Reset", false);
  profile.on_change = file.ReadBool(name, "OnChange", false);

  const std::string items = name + kItemsSuffix;
  for (const std::string& key : file.ReadSection(items)) {
    std::optional<std::string> folder = FolderOfItemKey(key);
    // The decoded name is checked, not the key, because escapes can hide dots: "%/%2E%2E" decodes
    // to "/..". A refused entry is skipped and the rest of the profile still loads.
    if (!folder || !StaysBelowRoot(*folder)) continue;
    // Looked up under the key as it stands in the file; the decoded name may differ from it.
    const bool ticked = file.ReadBool(items, key, false);
    profile.folders.push_back({std::move(*folder), ticked});
  }
  // File order need not be list order. The stable sort keeps entries that compare equal in file
  // order, such as "/a" and "%/a", which decode to the same name.
  std::stable_sort(
      profile.folders.begin(), profile.folders.end(),
      [](const FolderEntry& a, const FolderEntry& b) { return FolderNameLess(a.name, b.name); });
  return profile;
}

void DeleteProfile(IniFile& file, const std::string& name,
                   const std::vector<std::string>& profile_names) {
  // Both sections go, otherwise a later profile of the same name would pick up the old folder
  // ticks.
  file.EraseSection(name);
  file.EraseSection(name + kItemsSuffix);
  WriteProfileNames(file, profile_names);
}

MaskMode MaskModeOf(const Profile& profile) {
  // Selecting one radio button clears the other, and Exclude is set last.
  if (profile.exclude) return MaskMode::kExclude;
  if (profile.include) return MaskMode::kInclude;
  return MaskMode::kNeither;
}

RunOptions RunOptionsOf(const Profile& profile, const std::string& saved_files_folder) {
  RunOptions options;
  options.root_a = profile.source;
  options.root_b = profile.destination;
  // Held again because a Profile filled in by code has not been through LoadProfile; the cast then
  // gets a value from -1 to 2.
  options.direction = static_cast<Direction>(HoldSelection(profile.type));
  options.compare = static_cast<CompareMethod>(HoldSelection(profile.compare));
  options.use_time = profile.use_time;
  options.mask = profile.mask;
  options.mask_mode = MaskModeOf(profile);
  options.exclude_hidden = profile.exclude_hidden;
  options.archive_only = profile.archive;
  options.reset_archive = profile.reset;
  options.save_replaced = profile.save_old;
  // The hours, the minutes and the start, close and change switches are not passed on: RunOptions
  // gets nothing from them here.
  options.folders = profile.folders;
  options.saved_files_folder = saved_files_folder;
  return options;
}

}  // namespace tandemark
