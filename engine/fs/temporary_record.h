#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "platform/locked_file.h"

namespace tandemark::fs {

// The named temporaries this program has made, each noted with the process
// that made it. A name alone proves nothing (a user may call a file
// ".tandemark-backup"), so a temporary left in a target folder is removed
// only when it was noted here and its maker is no longer running: a user's
// file of any name is never noted, and a live copy's maker still runs.
// The notes are small files in a folder of the program's own beside the
// settings file, so they work alike for FAT, exFAT, NTFS and server targets.
// While a temporary is noted, its maker holds a kernel lock on the note: a
// maker that runs is known by the lock as well as by its identity, even on a
// server where the temporary itself cannot be locked.
// Safe to use from several threads and processes at once.
class TemporaryRecord {
 public:
  // The note of a temporary whose maker is gone, locked so that no other
  // run acts on it until it is removed or let go; empty when the temporary
  // is not such a leftover.
  class Leftover {
   public:
    Leftover() = default;
    explicit operator bool() const { return static_cast<bool>(note_); }

   private:
    friend class TemporaryRecord;
    Leftover(std::string path, platform::LockedFile note)
        : path_(std::move(path)), note_(std::move(note)) {}

    std::string path_;
    platform::LockedFile note_;
  };

  // `folder`: where the notes are kept, made when the first is noted and
  // removed with the last; empty: nothing is noted, and nothing is ever
  // taken for a leftover.
  explicit TemporaryRecord(std::string folder);
  // Lets go of the notes still held: their temporaries could not be removed,
  // so a run after this process clears them.
  ~TemporaryRecord();
  TemporaryRecord(const TemporaryRecord&) = delete;
  TemporaryRecord& operator=(const TemporaryRecord&) = delete;

  // Notes the temporary `name` that this process has just made in the
  // folder `place` (the folder's full path). False when it could not be
  // noted: it is then never removed as a leftover.
  bool Add(const std::string& place, const std::string& name) const;

  // Forgets this record's note of a temporary that was published or removed.
  void Remove(const std::string& place, const std::string& name) const;

  // Whether `name` in `place` is a temporary noted by a process that no
  // longer runs (a killed run's leftover), on this machine: a note of
  // another machine is never taken for one. Hold the answer while removing
  // the temporary.
  Leftover Abandoned(const std::string& place, const std::string& name) const;

  // Forgets the note of a leftover that was removed. A leftover let go
  // without this keeps its note.
  void Remove(Leftover leftover) const;

 private:
  std::string NotePath(const std::string& place, const std::string& name) const;
  void Drop(const std::string& path, platform::LockedFile note) const;

  std::string folder_;
  // This process, as its notes name it; empty when it cannot be named.
  std::string host_, boot_, process_;
  mutable std::mutex mutex_;
  mutable std::map<std::string, platform::LockedFile> held_;  // by note path: this process's notes
};

}  // namespace tandemark::fs
