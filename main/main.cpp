/*
 * Turns the arguments into one mode and carries it out; the value returned is the process's exit
 * status. Help, version and usage errors are answered first, so they never depend on locating the
 * application's files. The batch modes run with signal handling in place and write to the standard
 * streams. What is left opens the window, in builds that have one.
 */
#include <clocale>
#include <iostream>
#include <string>
#include <vector>

#include "main/batch_mode.h"
#include "main/batch_watch.h"
#include "main/command_line.h"
#include "main/window_loader.h"
#include "platform/display.h"
#include "platform/stop_signals.h"
#include "settings/app_files.h"

int main(int argc, char** argv) {
  using tandemark::CommandLine;
  const CommandLine command = tandemark::ParseCommandLine({argv + 1, argv + argc});
  switch (command.mode) {
    case CommandLine::Mode::kHelp:
      std::cout << tandemark::UsageText();
      return tandemark::kExitOk;
    case CommandLine::Mode::kVersion:
      std::cout << "tandemark " TANDEMARK_VERSION "\n";
      return tandemark::kExitOk;
    case CommandLine::Mode::kUsageError:
      std::cerr << "tandemark: " << command.error << "\nTry 'tandemark --help' for more.\n";
      return tandemark::kExitUsage;
    // These modes need the located files, so they go on below the switch.
    case CommandLine::Mode::kRun:
    case CommandLine::Mode::kWatch:
    case CommandLine::Mode::kWindow:
      break;
  }
  const tandemark::AppFiles files =
      tandemark::LocateAppFiles(tandemark::ExecutablePath(argv[0]), command.settings_file);
  if (command.mode == CommandLine::Mode::kRun || command.mode == CommandLine::Mode::kWatch) {
    // Dates in the status line and the log follow the user's locale, as the
    // window's do (the toolkit sets it there).
    std::setlocale(LC_TIME, "");
    // Made before the run starts and alive until this block returns, so that a signal is still on
    // record when the status is chosen below.
    const tandemark::platform::StopSignals stop_signals;
    const int status =
        command.mode == CommandLine::Mode::kRun
            ? tandemark::RunBatch(command.profile, command.dry_run, files, std::cout, std::cerr,
                                  &stop_signals.flag())
            : tandemark::WatchBatch(command.profile, files, std::cout, std::cerr, stop_signals);
    // A signal outranks the run's own status: after SIGTERM, number 15, the program exits with
    // kExitSignalBase + 15 even if the run returned success.
    if (const int signal_number = stop_signals.received()) {
      return tandemark::kExitSignalBase + signal_number;
    }
    return status;
  }
#ifdef TANDEMARK_WINDOW
  // Said before the toolkit is loaded, which would abort without a display.
  if (!tandemark::platform::HasDisplay()) {
    std::cerr << "No display: to run a profile without the window, use tandemark --run NAME (see "
                 "tandemark --help)\n";
    return tandemark::kExitRunError;
  }
  return tandemark::RunWindowModule(argc, argv, files, std::cerr);
#else
  std::cerr << "tandemark: this build has no window; use --run NAME (see --help)\n";
  return tandemark::kExitUsage;
#endif
}
