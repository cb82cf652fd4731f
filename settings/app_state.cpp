/*
 * Moves the start-up and close settings between plain values and the "State" section of an
 * IniFile. The writes here change only the IniFile's content in memory; its Close is what puts
 * them on disk.
 */
#include "settings/app_state.h"

#include "settings/comma_text.h"

namespace tandemark {

namespace {

constexpr char kSavedFilesFolderKey[] = "Saved_Files_Folder";

}  // namespace

AppState ReadAppState(IniFile& file, bool add_missing_saved_files_key) {
  AppState state;
  state.closer = file.ReadString(kStateSection, "Closer", "");
  state.profile_names = FromCommaText(file.ReadString(kStateSection, "Profiles", ""));
  state.height = file.ReadInteger(kStateSection, "Height", 540);
  // Tests for the key itself, not for an empty value, so a key already stored empty is not written
  // again and does not mark the file as changed.
  if (add_missing_saved_files_key && !file.ValueExists(kStateSection, kSavedFilesFolderKey)) {
    file.WriteString(kStateSection, kSavedFilesFolderKey, "");
  }
  state.saved_files_folder = file.ReadString(kStateSection, kSavedFilesFolderKey, "");
  state.log = file.ReadBool(kStateSection, "Log", true);
  return state;
}

void WriteCloseState(IniFile& file, const std::string& closer, int32_t height, bool log) {
  file.WriteString(kStateSection, "Closer", closer);
  file.WriteInteger(kStateSection, "Height", height);
  file.WriteBool(kStateSection, "Log", log);
}

}  // namespace tandemark
