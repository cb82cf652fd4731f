#include "settings/app_files.h"

#include <string_view>

#include "platform/user_folders.h"

namespace tandemark {

namespace {

constexpr char kSavedFilesName[] = "Saved_files/";

// Everything up to and including the last "/"; empty for a bare name.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Creates every missing level of `folder`; failures show later, when the
// settings file cannot be written.
void CreateFolders(const std::string& folder) {
  for (size_t slash = folder.find('/', 1); slash != std::string::npos;
       slash = folder.find('/', slash + 1)) {
    platform::MakePrivateFolder(folder.substr(0, slash));
  }
}

// An installed program's folder belongs to the package system (and to all
// users), even when root can write it; /opt holds add-on packages whose
// variable data goes elsewhere, as for /usr.
bool IsInstalledLocation(const std::string& folder) {
  for (const std::string_view prefix : {"/usr/", "/opt/"}) {
    if (folder.starts_with(prefix)) return true;
  }
  return false;
}

AppFiles FilesBeside(const std::string& base) {
  return {ReplaceExtension(base, ".dat"), ReplaceExtension(base, ".log"),
          FolderOf(base) + kSavedFilesName, ReplaceExtension(base, ".temporaries")};
}

}  // namespace

std::string ReplaceExtension(const std::string& path, const std::string& extension) {
  const size_t name_start = path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1;
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot < name_start) return path + extension;
  return path.substr(0, dot) + extension;
}

AppFiles LocateAppFiles(const std::string& executable_path,
                        const std::optional<std::string>& settings_override) {
  if (settings_override) {
    AppFiles files = FilesBeside(*settings_override);
    files.settings_file = *settings_override;
    return files;
  }
  const std::string folder = FolderOf(executable_path);
  if (!IsInstalledLocation(folder) && platform::CanWriteFolder(folder.empty() ? "." : folder)) {
    return FilesBeside(executable_path);
  }
  const std::string config_folder = platform::UserConfigFolder() + "tandemark/";
  CreateFolders(config_folder);
  return FilesBeside(config_folder + executable_path.substr(folder.size()));
}

std::string SavedFilesFolderOf(const std::string& stored_value, const AppFiles& files) {
  return stored_value.empty() ? files.default_saved_files : stored_value;
}

}  // namespace tandemark
