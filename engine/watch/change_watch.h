#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/roots/root_folders.h"
#include "engine/sync/run_options.h"
#include "engine/sync/written_paths.h"
#include "platform/change_notifier.h"

namespace tandemark {

using SteadyTime = std::chrono::steady_clock::time_point;

// How often folders whose changes the kernel cannot report are listed.
inline constexpr std::chrono::seconds kDefaultCheckInterval(60);

// What changed in the watched folders since the last look.
struct Changes {
  // Changed files by path, each with whether only its attributes changed.
  std::map<std::string, bool> files;
  // Something changed that names no one file: events were lost, or a folder
  // came (back).
  bool folders = false;

  bool empty() const { return files.empty() && !folders; }
  void Merge(const Changes& other);
};

// The folders a run of `options` reads from: each ticked entry below root A
// in A >> B, below root B in A << B, below both in A <> B.
std::vector<std::string> WatchedFolders(const RunOptions& options);

// TANDEMARK_CHECK_INTERVAL [s] when set to a positive number, else the default.
std::chrono::milliseconds CheckIntervalOfEnvironment();

// Whether `changes` hold one that a run did not make itself and that may give
// a run something to do: a file that is there, that the run did not write
// (`written`) or that changed since the run wrote it, and, when it stamped
// archive flags (`stamps`), whose change is more than the stamp it holds now.
bool ChangedBeyond(const Changes& changes, const WrittenFiles& written, bool stamps);

// Watches folders through the system's change reports, one watch a folder,
// and lists at an interval those it cannot watch: folders on network and
// FUSE file systems, whose remote changes the kernel never hears of, and
// folders beyond the system's limit of watches. A folder that is missing is
// watched again once it comes back, as is every folder when the mount table
// changes (a drive plugged in again). Names beginning with "." are never
// looked at: no run selects them, and a copy's temporary file has such a
// name.
class ChangeWatch {
 public:
  ChangeWatch(std::vector<std::string> folders, std::chrono::milliseconds check_interval,
              SteadyTime now);
  ~ChangeWatch();
  ChangeWatch(const ChangeWatch&) = delete;
  ChangeWatch& operator=(const ChangeWatch&) = delete;

  const std::vector<std::string>& folders() const { return folders_; }
  // Readable when the system has something to report: for poll() or a
  // socket notifier (a file descriptor on Linux).
  platform::WaitHandle handle() const { return notifier_.handle(); }
  // When the listed folders are next due; none when every folder is watched.
  std::optional<SteadyTime> NextCheck() const;
  // What changed since the last call, without waiting; the listed folders
  // are listed when due or when `check_all` (right after a run, so that
  // what it wrote is not taken for a change later).
  Changes Take(SteadyTime now, bool check_all);
  // What the user should hear once about folders not watched, since the
  // last call.
  std::vector<std::string> TakeNotes();

 private:
  struct Folder;
  // State of a listed folder's files [ns since 1970-01-01 UTC, bytes].
  using Snapshot = std::unordered_map<std::string, std::pair<int64_t, uint64_t>>;

  void WatchAll(Changes& changes);
  void Watch(size_t index, Changes& changes);
  // Lists the folder at the interval from now on, telling the user `note`
  // and the interval once for all folders `noted` stands for.
  void List(size_t index, const char* note, bool& noted);
  void Detach(size_t index);
  // Watches each missing folder's nearest existing ancestor, and the folders
  // that have come meanwhile.
  void WatchMissing(Changes& changes);
  std::set<std::string> WantedAncestors() const;
  void WatchAncestors(const std::set<std::string>& wanted);
  void ReadEvents(Changes& changes);
  void CheckListed(Changes& changes);
  void Forget(int watch);
  // None when the folder's server cannot be reached now.
  std::optional<Snapshot> SnapshotOf(const std::string& folder);

  std::vector<std::string> folders_;
  std::vector<Folder> states_;
  std::chrono::milliseconds check_interval_;
  SteadyTime next_check_;
  platform::ChangeNotifier notifier_;
  std::unordered_map<int, std::vector<size_t>> folders_of_watch_;
  std::unordered_map<int, std::string> ancestors_;  // watched for missing folders
  bool noted_remote_ = false;
  bool noted_refused_ = false;
  bool noted_overflow_ = false;
  std::vector<std::string> notes_;
  // The servers of "sftp://" folders, reached again after they went away;
  // nobody is asked anything while watching.
  fs::LoginQuestions unasked_;
  std::unique_ptr<RootFolders> servers_;
};

// The wait after a change: a run comes once the folders have been quiet for
// a while, and at the latest a while after the first change of a burst, so a
// folder that never settles is still synchronised.
class QuietTime {
 public:
  static constexpr std::chrono::seconds kQuiet{2};
  static constexpr std::chrono::seconds kLongest{30};

  void Changed(SteadyTime now);
  // When the run is due; none while nothing changed.
  std::optional<SteadyTime> Due() const;
  void Clear() { first_.reset(); }

 private:
  std::optional<SteadyTime> first_;
  SteadyTime last_;
};

}  // namespace tandemark
