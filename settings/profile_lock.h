#pragma once

#include <string>

#include "platform/locked_file.h"

namespace tandemark {

// Keeps two runs of one profile apart, whichever processes start them (the
// window, a service's --watch, a timed --run): a kernel lock on a file
// beside the settings file, one file a profile, which goes with its holder
// however that ends, so a killed run never blocks the next.
class ProfileLock {
 public:
  // Holds no lock.
  ProfileLock() = default;

  // Takes the lock of `profile` (its name compared ignoring case) in the
  // settings file `settings_file`. When another run holds it, holds nothing
  // and `holder` is that run's process number. Where no lock file can be
  // made (a read-only folder), holds nothing with `holder` empty: the run
  // goes ahead as it always did.
  static ProfileLock Take(const std::string& settings_file, const std::string& profile,
                          std::string& holder);

  bool held() const { return static_cast<bool>(file_); }

 private:
  explicit ProfileLock(platform::LockedFile file) : file_(std::move(file)) {}

  platform::LockedFile file_;
};

// "Profile <name> is already being synchronised (process <holder>)".
std::string AlreadyRunningMessage(const std::string& profile, const std::string& holder);

// The file whose lock stands for `profile`.
std::string ProfileLockPath(const std::string& settings_file, const std::string& profile);

}  // namespace tandemark
