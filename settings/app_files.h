#pragma once

#include <optional>
#include <string>

namespace tandemark {

// Where the program keeps its settings file, its log and its default
// saved-files folder.
struct AppFiles {
  std::string settings_file;        // "<executable>.dat" or the --settings file
  std::string log_file;             // the settings file's name with ".log"
  std::string default_saved_files;  // "Saved_files/" beside the settings file
  // Where copies note their named temporaries: "<name>.temporaries/" beside
  // the settings file.
  std::string temporaries_record;
};

// `path` with the part after the last dot of its file name replaced by
// `extension` (".dat"), or `extension` appended when the name has no dot.
std::string ReplaceExtension(const std::string& path, const std::string& extension);

// Beside the executable when that folder can be written and lies outside
// /usr/ and /opt/, otherwise in $XDG_CONFIG_HOME/tandemark/
// (~/.config/tandemark/), for root too; a --settings file moves them all
// beside it.
AppFiles LocateAppFiles(const std::string& executable_path,
                        const std::optional<std::string>& settings_override);

// The stored "Saved_Files_Folder" value, or files.default_saved_files when it
// is empty. A value without a trailing "/" stays a plain prefix.
std::string SavedFilesFolderOf(const std::string& stored_value, const AppFiles& files);

}  // namespace tandemark
