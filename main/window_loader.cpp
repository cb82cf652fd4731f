/*
 * Finds the window module by the executable's own location, loads it and hands control to its
 * entry point, whose return value becomes the exit status. Each failure on the way is told on the
 * given stream and ends in kExitRunError.
 */
#include "main/window_loader.h"

#include <filesystem>
#include <system_error>

#include "main/batch_mode.h"
#include "main/command_line.h"
#include "platform/shared_module.h"

namespace tandemark {

std::vector<std::string> WindowModuleCandidates(const std::string& executable_path) {
  // Keeps the slash: "/opt/bin/tandemark" gives "/opt/bin/". Without any slash, npos + 1 wraps to
  // 0 and the folder is empty.
  const std::string folder = executable_path.substr(0, executable_path.rfind('/') + 1);
  return {folder + kWindowModuleName,
          folder + TANDEMARK_WINDOW_MODULE_FROM_BIN "/" + kWindowModuleName};
}

int RunWindowModule(int& argc, char** argv, const AppFiles& files, std::ostream& err) {
  // Only the program's path as the system records it decides what is
  // loaded: argv[0] and the environment are the caller's to choose.
  const std::string executable = ExecutablePath("");
  if (executable.empty()) {
    err << "tandemark: cannot open the window: the program's own path cannot be read\n";
    return kExitRunError;
  }
  const std::vector<std::string> candidates = WindowModuleCandidates(executable);
  for (const std::string& candidate : candidates) {
    std::error_code unused;
    // With an error code given, exists() does not throw; a candidate that cannot be looked at
    // counts as absent.
    if (!std::filesystem::exists(candidate, unused)) continue;
    std::string error;
    using Entry = decltype(&tandemark_run_window);
    const auto entry =
        reinterpret_cast<Entry>(platform::LoadModuleSymbol(candidate, kWindowEntryPoint, error));
    // A module that is there but does not load ends the search; the next candidate is not tried.
    if (entry == nullptr) {
      err << "tandemark: cannot open the window: " << error << "\n";
      return kExitRunError;
    }
    return entry(&argc, argv, &files);
  }
  err << "tandemark: cannot open the window: " << kWindowModuleName << " is missing (looked for "
      << candidates[0] << " and " << candidates[1] << "); --run NAME works without it\n";
  return kExitRunError;
}

}  // namespace tandemark
