#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "platform/shared_module.h"
#include "settings/app_files.h"

// The window module's one entry point: opens the main window over `files`
// and runs the event loop until it closes; the program's exit status.
extern "C" int tandemark_run_window(int* argc, char** argv, const tandemark::AppFiles* files);

namespace tandemark {

inline const std::string kWindowModuleName =
    std::string("tandemark-window") + platform::kSharedModuleSuffix;
inline constexpr char kWindowEntryPoint[] = "tandemark_run_window";

// Where the window module of the executable at `executable_path` may be, in
// the order looked at: beside it (the build tree), then where installing
// puts it relative to the executable.
std::vector<std::string> WindowModuleCandidates(const std::string& executable_path);

// Loads the window module beside the running executable and runs the
// window. Without a usable module: a message on `err` and kExitRunError.
// The module stays loaded until the process ends, since Qt keeps state
// behind that outlives the window.
int RunWindowModule(int& argc, char** argv, const AppFiles& files, std::ostream& err);

}  // namespace tandemark
