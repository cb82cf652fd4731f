#pragma once

#include <ostream>
#include <string>

#include "platform/stop_signals.h"
#include "settings/app_files.h"

namespace tandemark {

// Runs the stored profile `profile_name` as --run does, then again each time
// the folders it reads from have changed and settled, until a stop signal.
// A run that fails or cannot start does not end the watch. The exit status
// when the profile allows no run, else kExitOk once stopped.
int WatchBatch(const std::string& profile_name, const AppFiles& files, std::ostream& out,
               std::ostream& err, const platform::StopSignals& signals);

}  // namespace tandemark
