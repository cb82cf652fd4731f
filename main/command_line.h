#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tandemark {

// What the arguments ask for.
struct CommandLine {
  enum class Mode { kWindow, kRun, kWatch, kHelp, kVersion, kUsageError };

  Mode mode = Mode::kWindow;
  std::string profile;  // with kRun and kWatch
  bool dry_run = false;
  std::optional<std::string> settings_file;
  std::string error;  // with kUsageError: what is wrong, for the user
};

// The arguments after the program name. "--help" or "--version" anywhere
// wins over everything else.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// The text of --help.
std::string UsageText();

// The running executable's full path as the system records it, or `fallback`
// when it cannot be read.
std::string ExecutablePath(const std::string& fallback);

}  // namespace tandemark
