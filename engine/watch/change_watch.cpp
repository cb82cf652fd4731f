#include "engine/watch/change_watch.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <set>
#include <utility>

#include "engine/fs/attributes.h"
#include "engine/fs/fs.h"
#include "engine/fs/sftp/sftp_address.h"
#include "engine/sync/sync_error.h"

namespace tandemark {

// The state a watched folder is in.
struct ChangeWatch::Folder {
  enum class Kind { kNew, kWatched, kMissing, kListed };
  Kind kind = Kind::kNew;
  int wd = -1;        // while kWatched
  Snapshot snapshot;  // while kListed
};

namespace {

// Deletions are left out: they give a run nothing to do that could not wait.
constexpr uint32_t kChangeEvents = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_ATTRIB;
constexpr uint32_t kWatchMask =
    kChangeEvents | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

std::string Seconds(std::chrono::milliseconds interval) {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(interval).count());
}

std::string JoinName(const std::string& folder, const std::string& name) {
  return folder.ends_with('/') ? folder + name : folder + "/" + name;
}

// The nearest folder above `path` that exists; "/" at the latest.
std::string ExistingAncestor(std::string path) {
  for (;;) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return "/";
    path.resize(slash);
    struct stat status {};
    if (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return path;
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
  for (std::string root : roots) {
    while (root.size() > 1 && root.ends_with('/')) root.pop_back();
    for (const FolderEntry& entry : options.folders) {
      if (!entry.ticked) continue;
      folders.push_back(entry.name == "/" ? root : JoinName(root, entry.name.substr(1)));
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

bool ChangedBeyond(const Changes& changes, const std::unordered_set<std::string>& written,
                   bool stamps) {
  if (changes.folders) return true;
  return std::any_of(changes.files.begin(), changes.files.end(), [&](const auto& change) {
    const auto& [path, attributes_only] = change;
    // A file gone again gives a run nothing to copy: so the unnamed temporary
    // file of a copy, which the kernel reports under a made-up name.
    if (written.contains(path)) return false;
    // Only a listing finds a file on a server: it was there.
    if (sftp::IsRemoteRoot(path)) return true;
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
      next_check_(now + check_interval),
      inotify_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
      mounts_(open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC)),
      epoll_(epoll_create1(EPOLL_CLOEXEC)) {
  for (const auto& [fd, events] : {std::pair{inotify_.get(), uint32_t{EPOLLIN}},
                                   std::pair{mounts_.get(), uint32_t{EPOLLPRI}}}) {
    if (fd < 0) continue;
    epoll_event event{};
    event.events = events;
    event.data.fd = fd;
    epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, fd, &event);
  }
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
  epoll_event events[2];
  const int ready = epoll_wait(epoll_.get(), events, 2, 0);
  for (int index = 0; index < ready; ++index) {
    // A drive mounted over a watched path hides the folder watched there.
    if (events[index].data.fd == mounts_.get()) WatchAll(changes);
  }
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
  WatchAncestors();
}

void ChangeWatch::Watch(size_t index, Changes& changes) {
  Folder& state = states_[index];
  if (state.kind == Folder::Kind::kListed) return;
  const std::string& path = folders_[index];
  if (sftp::IsRemoteRoot(path) || fs::AnswersByRoundTrip(fs::Folder::Open(path))) {
    List(index,
         "Changes on network and FUSE file systems are not reported: folders there are "
         "checked every ",
         noted_remote_);
    return;
  }
  const int wd =
      inotify_.get() < 0 ? -1 : inotify_add_watch(inotify_.get(), path.c_str(), kWatchMask);
  if (wd < 0) {
    if (inotify_.get() < 0 || errno == ENOSPC || errno == ENOMEM) {
      List(index, "The system allows no more watches: the folders left over are checked every ",
           noted_refused_);
    } else {
      Detach(index);
      state = Folder{Folder::Kind::kMissing, -1, {}};
    }
    return;
  }
  if (wd == state.wd) return;
  // Back, or another folder now at the path: its files may be new to B.
  if (state.kind != Folder::Kind::kNew) changes.folders = true;
  Detach(index);
  state.kind = Folder::Kind::kWatched;
  state.wd = wd;
  folders_of_wd_[wd].push_back(index);
}

void ChangeWatch::List(size_t index, const char* note, bool& noted) {
  if (!std::exchange(noted, true)) notes_.push_back(note + Seconds(check_interval_) + " s");
  Detach(index);
  states_[index] =
      Folder{Folder::Kind::kListed, -1, SnapshotOf(folders_[index]).value_or(Snapshot{})};
}

void ChangeWatch::Detach(size_t index) {
  const int wd = std::exchange(states_[index].wd, -1);
  if (wd < 0) return;
  auto& sharing = folders_of_wd_[wd];
  sharing.erase(std::remove(sharing.begin(), sharing.end(), index), sharing.end());
  if (sharing.empty()) Forget(wd);
}

void ChangeWatch::Forget(int wd) {
  folders_of_wd_.erase(wd);
  if (!ancestors_.contains(wd)) inotify_rm_watch(inotify_.get(), wd);
}

void ChangeWatch::WatchAncestors() {
  std::set<std::string> wanted;
  for (size_t index = 0; index < folders_.size(); ++index) {
    if (states_[index].kind == Folder::Kind::kMissing) {
      wanted.insert(ExistingAncestor(folders_[index]));
    }
  }
  std::unordered_map<int, std::string> ancestors;
  for (const std::string& path : wanted) {
    const int wd = inotify_add_watch(inotify_.get(), path.c_str(), kWatchMask);
    if (wd >= 0) ancestors.emplace(wd, path);
  }
  for (const auto& [wd, path] : ancestors_) {
    if (!ancestors.contains(wd) && !folders_of_wd_.contains(wd)) {
      inotify_rm_watch(inotify_.get(), wd);
    }
  }
  ancestors_ = std::move(ancestors);
}

void ChangeWatch::ReadEvents(Changes& changes) {
  if (inotify_.get() < 0) return;
  bool look_again = false;
  alignas(inotify_event) char buffer[16 * 1024];
  for (;;) {
    const ssize_t length = read(inotify_.get(), buffer, sizeof buffer);
    if (length <= 0) break;
    for (ssize_t at = 0; at < length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (event->mask & IN_Q_OVERFLOW) {
        changes.folders = true;
        if (!std::exchange(noted_overflow_, true)) {
          notes_.push_back("Too many changes at once to follow: running once in full");
        }
        continue;
      }
      if (ancestors_.contains(event->wd)) look_again = true;
      const auto sharing = folders_of_wd_.find(event->wd);
      if (event->mask & IN_IGNORED) {
        ancestors_.erase(event->wd);
        if (sharing == folders_of_wd_.end()) continue;
        for (const size_t index : sharing->second)
          states_[index] = Folder{Folder::Kind::kMissing, -1, {}};
        folders_of_wd_.erase(sharing);
        look_again = true;
        continue;
      }
      if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
        // A folder moved away is no longer the one at its path; the kernel
        // ends the watch of the others itself.
        if (event->mask & IN_MOVE_SELF) inotify_rm_watch(inotify_.get(), event->wd);
        continue;
      }
      if (sharing == folders_of_wd_.end()) continue;
      if (event->mask & IN_ISDIR) {
        // It may be a ticked folder coming back.
        look_again = look_again || !ancestors_.empty();
        continue;
      }
      if (event->len == 0 || event->name[0] == '.' || !(event->mask & kChangeEvents)) continue;
      Changes one;
      for (const size_t index : sharing->second) {
        one.files.emplace(JoinName(folders_[index], event->name), event->mask == IN_ATTRIB);
      }
      changes.Merge(one);
    }
  }
  if (!look_again) return;
  for (size_t index = 0; index < folders_.size(); ++index) {
    if (states_[index].kind == Folder::Kind::kMissing) Watch(index, changes);
  }
  WatchAncestors();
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
        changes.files.emplace(JoinName(folders_[index], name), false);
      }
    }
    state.snapshot = std::move(now);
  }
}

std::optional<ChangeWatch::Snapshot> ChangeWatch::SnapshotOf(const std::string& folder) {
  Snapshot snapshot;
  fs::Folder open;
  if (sftp::IsRemoteRoot(folder)) {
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
