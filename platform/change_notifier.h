#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/wait_handle.h"

namespace tandemark::platform {

// One thing the system tells of the watched folders. Deletions are never
// told: they give a run nothing to do that could not wait.
struct FolderEvent {
  enum class Kind {
    // Events were lost, too many at once; names no watch.
    kOverflow,
    // The watch has ended: its folder went, or it was removed. Its number
    // may be given to another folder from now on.
    kEnded,
    // The watched folder itself was removed, moved away or its drive
    // unmounted; kEnded follows, also for a folder moved away.
    kFolderGone,
    // A folder in the watched one was made, changed or moved there, or the
    // watched folder itself changed.
    kFolder,
    // A file in the watched folder was made, written or moved there.
    kFile,
    // Only a file's attributes changed (its permissions, times or extended
    // attributes).
    kFileAttributes,
  };
  Kind kind = Kind::kOverflow;
  int watch = -1;
  // The entry of the watched folder; empty where none is named.
  std::string name;
};

// What came of asking for a watch.
struct WatchResult {
  enum class Outcome {
    kWatched,
    // No folder there to watch: missing, not a folder, or not readable.
    kMissing,
    // The system allows no more watches (or none at all).
    kRefused,
  };
  Outcome outcome = Outcome::kRefused;
  int watch = -1;  // while kWatched
};

// The system's reports of changes in folders (inotify on Linux) and in its
// table of mounted drives, through one handle that is readable while there
// is something to tell. Watches are of single folders, not of trees; the
// same folder under two paths has one watch.
class ChangeNotifier {
 public:
  // Never fails: without the system's reports every watch is refused.
  ChangeNotifier();
  ~ChangeNotifier();
  ChangeNotifier(const ChangeNotifier&) = delete;
  ChangeNotifier& operator=(const ChangeNotifier&) = delete;

  // The handle to wait on (a file descriptor on Linux: for poll() or a
  // socket notifier); negative when there is none.
  WaitHandle handle() const;

  // A watch of `folder`, whose events Take() tells from now on; a folder
  // watched already keeps its number.
  WatchResult Add(const std::string& folder);
  // Ends a watch; kEnded is told for it. One ended already is left alone.
  void Remove(int watch);

  // Whether the table of mounted drives changed since the last call (a
  // drive came or went); does not wait.
  bool MountsChanged();
  // Everything told since the last call, in order; does not wait.
  std::vector<FolderEvent> Take();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tandemark::platform
