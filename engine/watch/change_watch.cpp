#include "engine/watch/change_watch.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <utility>

#include "engine/fs/attributes.h"
#include "engine/fs/fs.h"
#include "engine/fs/join_path.h"
#include "engine/roots/root_traits.h"
#include "engine/sync/sync_error.h"

namespace tandemark {

// The state a watched folder is in.
struct ChangeWatch::Folder {
  enum class Kind { kNew, kWatched, kMissing, kListed };
  Kind kind = Kind::kNew;
  int watch = -1;     // while kWatched
  Snapshot snapshot;  // while kListed
};

namespace {

constexpr int kMostWatchPasses = 64;

std::string Seconds(std::chrono::milliseconds interval) {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(interval).count());
}

// The nearest folder above `path` that exists; "/" at the latest.
std::string ExistingAncestor(std::string path) {
  for (;;) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return "/";
    path.resize(slash);
    if (fs::FolderExists(path)) return path;
  }
}

}  // namespace

void Changes::Merge(const Changes& other) {
  for (const auto& [path, attributes_only] : other.files) {
    const auto [at, inserted] = files.emplace(path, attributes_only);
    if (!inserted) at->second = at->second && attributes_only;
  }
  folders = folders || other.folders;
}

std::vector<std::string> WatchedFolders(const RunOptions& options) {
  std::vector<std::string> roots;
  if (options.direction == Direction::kAToB || options.direction == Direction::kBoth) {
    roots.push_back(options.root_a);
  }
  if (options.direction == Direction::kBToA || options.direction == Direction::kBoth) {
    roots.push_back(options.root_b);
  }
  std::vector<std::string> folders;
  for (const std::string& root : roots) {
    const std::string joining = JoiningRoot(root);
    for (const FolderEntry& entry : options.folders) {
      if (!entry.ticked) continue;
      if (entry.name != "/") {
        folders.push_back(joining + entry.name);
      } else {
        folders.push_back(joining.empty() ? "/" : joining);
      }
    }
  }
  return folders;
}

std::chrono::milliseconds CheckIntervalOfEnvironment() {
  if (const char* text = std::getenv("TANDEMARK_CHECK_INTERVAL")) {
    const long seconds = std::strtol(text, nullptr, 10);
    if (seconds > 0) return std::chrono::seconds(seconds);
  }
  return kDefaultCheckInterval;
}

bool ChangedBeyond(const Changes& changes, const WrittenFiles& written, bool stamps) {
  if (changes.folders) return true;
  return std::any_of(changes.files.begin(), changes.files.end(), [&](const auto& change) {
    const auto& [path, attributes_only] = change;
    // The run's own write, unless another program has written the file since.
    if (const auto own = written.find(path); own != written.end()) {
      if (!own->second) return false;
      const std::optional<fs::FileState> now = FileStateAt(path);
      return now && *now != *own->second;
    }
    // A file gone again gives a run nothing to copy: so the unnamed temporary
    // file of a copy, which the kernel reports under a made-up name.
    // Only a listing finds a file without a path here: it was there.
    if (!TraitsOf(path).has_local_path) return true;
    if (!fs::FileExists(path)) return false;
    // A stamp leaves the file without its archive flag; a change since has it.
    return !(attributes_only && stamps && (fs::GetAttributes(path) & kArchiveAttribute) == 0);
  });
}

ChangeWatch::ChangeWatch(std::vector<std::string> folders, std::chrono::milliseconds check_interval,
                         SteadyTime now)
    : folders_(std::move(folders)),
      states_(folders_.size()),
      check_interval_(check_interval),
      next_check_(now + check_interval) {
  Changes ignored;
  WatchAll(ignored);
}

ChangeWatch::~ChangeWatch() = default;

std::optional<SteadyTime> ChangeWatch::NextCheck() const {
  const bool any_listed = std::any_of(states_.begin(), states_.end(), [](const Folder& state) {
    return state.kind == Folder::Kind::kListed;
  });
  if (!any_listed) return std::nullopt;
  return next_check_;
}

Changes ChangeWatch::Take(SteadyTime now, bool check_all) {
  Changes changes;
  // A drive mounted over a watched path hides the folder watched there.
  if (notifier_.MountsChanged()) WatchAll(changes);
  ReadEvents(changes);
  if (check_all || (NextCheck() && now >= next_check_)) {
    CheckListed(changes);
    next_check_ = now + check_interval_;
  }
  return changes;
}

std::vector<std::string> ChangeWatch::TakeNotes() { return std::exchange(notes_, {}); }

void ChangeWatch::WatchAll(Changes& changes) {
  for (size_t index = 0; index < folders_.size(); ++index) Watch(index, changes);
  WatchMissing(changes);
}

void ChangeWatch::WatchMissing(Changes& changes) {
  // A folder made after its own watch failed and before its ancestor's began
  // is told by no event: so each is tried again once the ancestor is
  // watched, until a pass finds nothing new. Folders made and removed again
  // without end could keep that up: the passes are bounded, and the
  // ancestors watched by then tell what comes later.
  for (int pass = 0; pass < kMostWatchPasses; ++pass) {
    const std::set<std::string> wanted = WantedAncestors();
    WatchAncestors(wanted);
    bool came = false;
    for (size_t index = 0; index < folders_.size(); ++index) {
      if (states_[index].kind != Folder::Kind::kMissing) continue;
      Watch(index, changes);
      came = came || states_[index].kind != Folder::Kind::kMissing;
    }
    if (!came && WantedAncestors() == wanted) return;
  }
  WatchAncestors(WantedAncestors());
}

void ChangeWatch::Watch(size_t index, Changes& changes) {
  Folder& state = states_[index];
  if (state.kind == Folder::Kind::kListed) return;
  // Its files may be new to the other root, wherever it is watched from now.
  const bool back = state.kind == Folder::Kind::kMissing;
  const std::string& path = folders_[index];
  if (!TraitsOf(path).has_local_path || fs::AnswersByRoundTrip(fs::Folder::Open(path))) {
    List(index,
         "Changes on network and FUSE file systems are not reported: folders there are "
         "checked every ",
         noted_remote_);
    changes.folders = changes.folders || back;
    return;
  }
  const platform::WatchResult added = notifier_.Add(path);
  if (added.outcome == platform::WatchResult::Outcome::kRefused) {
    List(index, "The system allows no more watches: the folders left over are checked every ",
         noted_refused_);
    changes.folders = changes.folders || back;
    return;
  }
  if (added.outcome == platform::WatchResult::Outcome::kMissing) {
    Detach(index);
    state = Folder{Folder::Kind::kMissing, -1, {}};
    return;
  }
  if (added.watch == state.watch) return;
  // Back, or another folder now at the path: its files may be new to B.
  if (state.kind != Folder::Kind::kNew) changes.folders = true;
  Detach(index);
  state.kind = Folder::Kind::kWatched;
  state.watch = added.watch;
  folders_of_watch_[added.watch].push_back(index);
}

void ChangeWatch::List(size_t index, const char* note, bool& noted) {
  if (!std::exchange(noted, true)) notes_.push_back(note + Seconds(check_interval_) + " s");
  Detach(index);
  states_[index] =
      Folder{Folder::Kind::kListed, -1, SnapshotOf(folders_[index]).value_or(Snapshot{})};
}

void ChangeWatch::Detach(size_t index) {
  const int watch = std::exchange(states_[index].watch, -1);
  if (watch < 0) return;
  auto& sharing = folders_of_watch_[watch];
  sharing.erase(std::remove(sharing.begin(), sharing.end(), index), sharing.end());
  if (sharing.empty()) Forget(watch);
}

void ChangeWatch::Forget(int watch) {
  folders_of_watch_.erase(watch);
  if (!ancestors_.contains(watch)) notifier_.Remove(watch);
}

std::set<std::string> ChangeWatch::WantedAncestors() const {
  std::set<std::string> wanted;
  for (size_t index = 0; index < folders_.size(); ++index) {
    if (states_[index].kind == Folder::Kind::kMissing) {
      wanted.insert(ExistingAncestor(folders_[index]));
    }
  }
  return wanted;
}

void ChangeWatch::WatchAncestors(const std::set<std::string>& wanted) {
  std::unordered_map<int, std::string> ancestors;
  for (const std::string& path : wanted) {
    const platform::WatchResult added = notifier_.Add(path);
    if (added.outcome == platform::WatchResult::Outcome::kWatched) {
      ancestors.emplace(added.watch, path);
    }
  }
  for (const auto& [watch, path] : ancestors_) {
    if (!ancestors.contains(watch) && !folders_of_watch_.contains(watch)) notifier_.Remove(watch);
  }
  ancestors_ = std::move(ancestors);
}

void ChangeWatch::ReadEvents(Changes& changes) {
  using Kind = platform::FolderEvent::Kind;
  bool look_again = false;
  for (const platform::FolderEvent& event : notifier_.Take()) {
    if (event.kind == Kind::kOverflow) {
      changes.folders = true;
      if (!std::exchange(noted_overflow_, true)) {
        notes_.push_back("Too many changes at once to follow: running once in full");
      }
      continue;
    }
    if (ancestors_.contains(event.watch)) look_again = true;
    const auto sharing = folders_of_watch_.find(event.watch);
    if (event.kind == Kind::kEnded) {
      ancestors_.erase(event.watch);
      if (sharing == folders_of_watch_.end()) continue;
      for (const size_t index : sharing->second)
        states_[index] = Folder{Folder::Kind::kMissing, -1, {}};
      folders_of_watch_.erase(sharing);
      look_again = true;
      continue;
    }
    if (event.kind == Kind::kFolderGone || sharing == folders_of_watch_.end()) continue;
    if (event.kind == Kind::kFolder) {
      // It may be a ticked folder coming back.
      look_again = look_again || !ancestors_.empty();
      continue;
    }
    if (event.name.empty() || event.name[0] == '.') continue;
    Changes one;
    for (const size_t index : sharing->second) {
      one.files.emplace(JoinPath(folders_[index], event.name), event.kind == Kind::kFileAttributes);
    }
    changes.Merge(one);
  }
  if (look_again) WatchMissing(changes);
}

void ChangeWatch::CheckListed(Changes& changes) {
  for (size_t index = 0; index < folders_.size(); ++index) {
    Folder& state = states_[index];
    if (state.kind != Folder::Kind::kListed) continue;
    std::optional<Snapshot> taken = SnapshotOf(folders_[index]);
    // A server out of reach: what changed there is seen once it is back.
    if (!taken) continue;
    Snapshot& now = *taken;
    for (const auto& [name, file] : now) {
      const auto before = state.snapshot.find(name);
      if (before == state.snapshot.end() || before->second != file) {
        changes.files.emplace(JoinPath(folders_[index], name), false);
      }
    }
    state.snapshot = std::move(now);
  }
}

std::optional<ChangeWatch::Snapshot> ChangeWatch::SnapshotOf(const std::string& folder) {
  Snapshot snapshot;
  fs::Folder open;
  if (!TraitsOf(folder).has_local_path) {
    try {
      if (!servers_) servers_ = std::make_unique<RootFolders>(unasked_);
      open = servers_->Open(folder, false);
    } catch (const SyncError&) {
      servers_.reset();
      return std::nullopt;
    }
    if (open.access().Lost()) {
      servers_.reset();
      return std::nullopt;
    }
  } else {
    open = fs::Folder::Open(folder);
  }
  if (!open.valid()) return snapshot;
  for (fs::ListingEntry& entry : fs::ListFolder(open, fs::HiddenEntries::kUnmarked, false, true)) {
    if ((entry.attributes & kFolderAttribute) != 0 || entry.name.starts_with('.')) continue;
    snapshot.emplace(std::move(entry.name), std::pair{entry.modified_ns, entry.size});
  }
  return snapshot;
}

void QuietTime::Changed(SteadyTime now) {
  if (!first_) first_ = now;
  last_ = now;
}

std::optional<SteadyTime> QuietTime::Due() const {
  if (!first_) return std::nullopt;
  return std::min(last_ + kQuiet, *first_ + kLongest);
}

}  // namespace tandemark
