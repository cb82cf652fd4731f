#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/drives.h"

namespace tandemark {

// kNone only comes from a hand-edited settings file (a stored value below 0).
enum class Direction { kNone = -1, kAToB = 0, kBToA = 1, kBoth = 2 };
enum class CompareMethod { kNone = -1, kSize = 0, kContent = 1, kLastModified = 2 };
enum class MaskMode { kNeither, kInclude, kExclude };

// One entry of the subfolder list: a name relative to root A ("/" for the
// root itself, "/docs" below it) and its tick.
struct FolderEntry {
  std::string name;
  bool ticked = false;

  bool operator==(const FolderEntry&) const = default;
};

// Where drives are declared and where desktops mount removable ones: a root
// on such a drive that is not mounted now is never synced into.
struct DriveTable {
  std::string fstab = platform::SystemDriveTable();
  // Each holds <user>/<drive>.
  std::vector<std::string> media_folders = platform::RemovableMediaFolders();
};

// Everything a sync run reads, taken from the window (or a profile in batch
// mode) at the start of the run.
struct RunOptions {
  std::string root_a;
  std::string root_b;
  Direction direction = Direction::kAToB;
  CompareMethod compare = CompareMethod::kLastModified;
  bool use_time = false;
  std::string mask = "*.*";
  MaskMode mask_mode = MaskMode::kInclude;
  bool exclude_hidden = false;
  bool archive_only = false;
  bool reset_archive = false;
  bool save_replaced = false;
  std::vector<FolderEntry> folders;
  // Ends in "/" as a rule; used as a plain prefix of the copy-aside names.
  std::string saved_files_folder;
  // Predict the lines of a run without changing anything on disk.
  bool dry_run = false;
  // How many new files may be copied at once; 1: each in turn.
  size_t copies_at_once = 1;
  // Where the named temporaries of copies are noted, so that a killed run's
  // leftovers can be told and removed; empty: none are noted or removed.
  std::string temporaries_record;
  DriveTable drives;
};

// What the window and batch mode copy at once on a network folder or a drive
// served through FUSE, so that several round trips are in flight.
constexpr size_t kCopiesAtOnce = 4;
// What a run with an "sftp://" root copies at once instead: each copy waits
// for the server's answers on a connection of its own, three round trips a
// file. Measured through a 10 ms relay on a tree of 9,607 files: 8 took
// 45 s, 24 took 26 s. The connections log in a few at a time, and a server
// that answers within a few milliseconds gets only 8.
constexpr size_t kCopiesAtOnceWithAServer = 24;

}  // namespace tandemark
