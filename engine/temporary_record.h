#pragma once

#include <string>

namespace tandemark::fs {

// The named temporaries this program has made, each noted with the process
// that made it. A name alone proves nothing (a user may call a file
// ".tandemark-backup"), so a temporary left in a target folder is removed
// only when it was noted here and its maker is no longer running: a user's
// file of any name is never noted, and a live copy's maker still runs.
// The notes are small files in a folder of the program's own, on the local
// disk, so they work alike for FAT, exFAT, NTFS and network targets.
// Safe to use from several threads and processes at once.
class TemporaryRecord {
 public:
  // `folder`: where the notes are kept, made when the first is noted;
  // empty: nothing is noted, and nothing is ever taken for a leftover.
  explicit TemporaryRecord(std::string folder);

  // Notes the temporary `name` that this process has just made in the
  // folder `place` (the folder's full path). False when it could not be
  // noted: it is then never removed as a leftover.
  bool Add(const std::string& place, const std::string& name) const;

  // Forgets the note of a temporary that was published or removed.
  void Remove(const std::string& place, const std::string& name) const;

  // Whether `name` in `place` is a temporary noted by a process that no
  // longer runs (a killed run's leftover).
  bool Abandoned(const std::string& place, const std::string& name) const;

 private:
  std::string NotePath(const std::string& place, const std::string& name) const;

  std::string folder_;
  std::string maker_;  // this process: boot, process number, start time
};

}  // namespace tandemark::fs
