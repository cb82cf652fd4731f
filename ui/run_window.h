#pragma once

#include "settings/app_files.h"

namespace tandemark {

// Opens the main window over the given files and runs the event loop until
// it closes; the program's exit status.
int RunWindow(int& argc, char** argv, const AppFiles& files);

}  // namespace tandemark
