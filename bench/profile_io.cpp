// Loading and saving a profile as batch mode and the window do, on a settings
// file that bench/run.sh writes:
//
//   profile_io FILE NAME
//
// Load: the file read and parsed, "State" read, the profile read. Save: the
// file read again, the loaded profile written back and the file replaced, as
// the window's Save does. Prints "load SECONDS", "save SECONDS" and
// "folders N" (the profile's folder entries), one a line.

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "settings/app_state.h"
#include "settings/profile.h"

namespace tandemark {
namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

int Main(const std::string& path, const std::string& name) {
  Clock::time_point start = Clock::now();
  Profile profile;
  std::vector<std::string> profile_names;
  {
    // Never closed: batch mode only reads.
    IniFile file(path);
    profile_names = ReadAppState(file, false).profile_names;
    profile = LoadProfile(file, name);
  }
  const double load = SecondsSince(start);

  start = Clock::now();
  {
    IniFile file(path);
    SaveProfile(file, name, profile, profile_names);
    file.Close();
  }
  const double save = SecondsSince(start);

  // What was written must read back as the same profile.
  if (LoadProfile(IniFile(path), name) != profile) {
    std::fprintf(stderr, "profile_io: the saved profile reads back differently\n");
    return 1;
  }
  std::printf("load %.4f\nsave %.4f\nfolders %zu\n", load, save, profile.folders.size());
  return 0;
}

}  // namespace
}  // namespace tandemark

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: profile_io FILE NAME\n");
    return 64;
  }
  try {
    return tandemark::Main(argv[1], argv[2]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "profile_io: %s\n", error.what());
    return 1;
  }
}
