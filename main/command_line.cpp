/*
 * Turns the program's arguments into a CommandLine whose mode says what to do, and holds the help
 * text. Parsing is one pass from left to right, in which an option that takes a value consumes the
 * next argument as well. Errors are not thrown or printed: they come back as a CommandLine in
 * usage error mode with the message in it. What depends on several options is settled after the
 * pass, so their order does not matter.
 */
#include "main/command_line.h"

#include <algorithm>

#include "platform/program_path.h"

namespace tandemark {

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine command;
  auto has = [&](const char* option) {
    return std::find(args.begin(), args.end(), option) != args.end();
  };
  // Looked for before anything is checked, so help is given even beside arguments that would be
  // refused, and it wins over --version.
  if (has("--help")) {
    command.mode = CommandLine::Mode::kHelp;
    return command;
  }
  if (has("--version")) {
    command.mode = CommandLine::Mode::kVersion;
    return command;
  }
  // Starts from a fresh CommandLine, so that nothing parsed before the error reaches the caller.
  auto fail = [&](std::string error) {
    CommandLine failed;
    failed.mode = CommandLine::Mode::kUsageError;
    failed.error = std::move(error);
    return failed;
  };
  bool run = false;
  bool watch = false;
  for (size_t index = 0; index < args.size(); ++index) {
    const std::string& arg = args[index];
    const bool takes_value = arg == "--run" || arg == "--watch" || arg == "--settings";
    // Checked before the value is read, which keeps args[++index] below in range: with
    // "--settings" as the sole argument, index + 1 is 1, the size.
    if (takes_value && index + 1 == args.size()) return fail(arg + " needs a value");
    if (arg == "--run" || arg == "--watch") {
      // Tested before the exclusion below, so "--run A --run B" is told as given twice and "--run
      // A --watch B" as excluding each other.
      if (arg == "--run" ? run : watch) return fail(arg + " given twice");
      if (run || watch) return fail("--run and --watch exclude each other");
      (arg == "--run" ? run : watch) = true;
      // Any text names a profile, even one that begins with "-".
      command.profile = args[++index];
    } else if (arg == "--settings") {
      if (command.settings_file) return fail("--settings given twice");
      command.settings_file = args[++index];
      // An empty profile name, by contrast, passes here and is left to the lookup among the listed
      // profiles.
      if (command.settings_file->empty()) return fail("--settings needs a file name");
    } else if (arg == "--dry-run") {
      if (command.dry_run) return fail("--dry-run given twice");
      command.dry_run = true;
    } else {
      // Values were skipped with their options, so this also catches a stray word: "--run My Docs"
      // without quotes fails on 'Docs'.
      return fail("unknown argument '" + arg + "'");
    }
  }
  // Waits for the end of the pass because --dry-run may stand before --run; with --watch it is
  // refused too.
  if (command.dry_run && !run) return fail("--dry-run works only with --run NAME");
  command.mode = run     ? CommandLine::Mode::kRun
                 : watch ? CommandLine::Mode::kWatch
                         : CommandLine::Mode::kWindow;
  return command;
}

// The raw string goes out exactly as typed, line breaks included, and would end early at a closing
// parenthesis followed directly by a double quote. Its figures are copies: 2 s and 30 s from
// QuietTime, 60 s from kDefaultCheckInterval, the statuses from batch_mode.h, with 130 and 143
// being kExitSignalBase plus 2 (SIGINT) and 15 (SIGTERM). A change there needs one here.
std::string UsageText() {
  return R"(Usage: tandemark [--settings FILE]
       tandemark --run NAME [--dry-run] [--settings FILE]
       tandemark --watch NAME [--settings FILE]
       tandemark --help | --version

Tandemark keeps two folder trees in step. Without --run or --watch it opens
its window.

  --run NAME       synchronise once with the stored profile NAME, without a
                   window: each action is printed as it happens, then the
                   status line; the run is added to the activity log when
                   "Log all actions" was ticked
  --dry-run        with --run: print what the run would do and change nothing
                   (no file, no folder, no log record, no archive flag)
  --watch NAME     synchronise with the stored profile NAME as --run does,
                   then again whenever the folders it reads from have changed
                   and stayed quiet for 2 s (at the latest 30 s after the
                   first change), until SIGINT or SIGTERM; folders on network
                   and FUSE file systems are checked every 60 s instead
  --settings FILE  use FILE as the settings file; the log (FILE with ".log")
                   and the default Saved_files/ folder then lie beside it
  --help           show this text
  --version        show the version

Without --settings the settings file is tandemark.dat beside the program, or
~/.config/tandemark/tandemark.dat when the program lies below /usr or /opt (as
the package installs it) or its folder cannot be written.
Profiles are made and saved in the window.
A root may be sftp://[user@]host[:port]/path on another machine, reached as
ssh reaches it (~/.ssh/config, the agent, the keys, ~/.ssh/known_hosts);
without a window nothing is asked, so a login that needs a password or an
unknown host key ends the run with status 2.

Exit status:
  0    the run completed and nothing failed
  1    a file could not be copied or a folder could not be created
  2    the run could not start (another run of the profile is working;
       root A or root B empty, equal, missing, on
       a drive that is not mounted or whose driver damages folders (FAT16
       through fusefat), or on a server that cannot be reached,
       whose host key is not known or has changed, or that refuses the
       login) or an error ended it (the message is on standard error)
  64   wrong arguments, or a profile name the settings file does not list
  130  SIGINT (Ctrl+C) stopped the run (or the watch) after the file at hand
  143  SIGTERM stopped the run (or the watch) after the file at hand
With --watch a run that fails or cannot start does not end the watch: the
status is 130 or 143 once stopped, or 2 or 64 when the profile allows no run.

Example, a nightly run from crontab at 02:30, keeping the printed lines:
  30 2 * * * /usr/bin/tandemark --run Docs >>"$HOME/tandemark-docs.txt" 2>&1

Example, keeping the profile Docs in step from log-in on (systemd user unit):
  systemctl --user enable --now tandemark-watch@Docs
)";
}

// The fallback is returned only when the platform cannot tell the program's path.
std::string ExecutablePath(const std::string& fallback) {
  return platform::ProgramPath().value_or(fallback);
}

}  // namespace tandemark
