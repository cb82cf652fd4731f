#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/sync/run_options.h"
#include "settings/ini_file.h"

namespace tandemark {

// Every option a profile stores, as the settings file holds it.
struct Profile {
  std::string source;
  std::string destination;
  int32_t hours = 0;    // held within 0 to 23 when loaded
  int32_t minutes = 1;  // held within 0 to 59 when loaded
  int32_t compare = 2;  // held within -1 (nothing selected) to 2 when loaded
  int32_t type = 0;     // likewise
  bool exclude_hidden = true;
  bool include = true;
  bool exclude = false;
  std::string mask = "*.*";
  bool on_start = false;
  bool on_close = false;
  bool use_time = false;
  bool save_old = false;
  bool archive = false;
  bool reset = false;
  bool on_change = false;            // "Sync on change"
  std::vector<FolderEntry> folders;  // sorted as the subfolder list sorts

  bool operator==(const Profile&) const = default;
};

// Writes the profile's sections, then "Profiles" in "State" from
// `profile_names` (the whole list, in list order).
void SaveProfile(IniFile& file, const std::string& name, const Profile& profile,
                 const std::vector<std::string>& profile_names);

// Missing keys give their defaults; "-items" entries with a ".." component,
// a NUL byte, or not beginning with "/", are left out.
Profile LoadProfile(const IniFile& file, const std::string& name);

// Erases both sections of the name and writes "Profiles" from the remaining
// `profile_names`.
void DeleteProfile(IniFile& file, const std::string& name,
                   const std::vector<std::string>& profile_names);

// Include and Exclude as stored: both true gives Exclude, both false neither.
MaskMode MaskModeOf(const Profile& profile);

// The run options of a profile, with the saved-files folder added.
RunOptions RunOptionsOf(const Profile& profile, const std::string& saved_files_folder);

}  // namespace tandemark
