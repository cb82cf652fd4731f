#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "settings/ini_file.h"

namespace tandemark {

inline constexpr char kStateSection[] = "State";

// What start-up reads from "State".
struct AppState {
  std::string closer;
  std::vector<std::string> profile_names;
  int32_t height = 540;
  std::string saved_files_folder;
  bool log = true;
};

// Reads "State"; writes "Saved_Files_Folder" with an empty value first when
// the key is missing (start-up does, batch mode does not).
AppState ReadAppState(IniFile& file, bool add_missing_saved_files_key);

// What a close stores: "Closer", "Height" and "Log", in that order.
void WriteCloseState(IniFile& file, const std::string& closer, int32_t height, bool log);

}  // namespace tandemark
