#include "platform/change_notifier.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

namespace tandemark::platform {
namespace {

constexpr uint32_t kChangeEvents = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_ATTRIB;
constexpr uint32_t kWatchMask =
    kChangeEvents | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

// Owns a descriptor; -1 for a failed open.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

// The mount table as it reads now; empty when it cannot be read.
std::string MountTable(int mounts) {
  std::string table;
  if (mounts < 0 || lseek(mounts, 0, SEEK_SET) != 0) return table;
  char buffer[16 * 1024];
  for (;;) {
    const ssize_t count = read(mounts, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    table.append(buffer, static_cast<size_t>(count));
  }
  return table;
}

struct ChangeNotifier::State {
  Descriptor inotify{inotify_init1(IN_NONBLOCK | IN_CLOEXEC)};
  // In the epoll set to wake the waiter when a drive comes or goes.
  Descriptor mounts{open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC)};
  Descriptor epoll{epoll_create1(EPOLL_CLOEXEC)};
  // Compared rather than asked of epoll: whoever polls the epoll handle
  // first (a poll() or a socket notifier) takes the mount table's one report.
  std::string mount_table = MountTable(mounts.get());
};

ChangeNotifier::ChangeNotifier() : state_(std::make_unique<State>()) {
  for (const auto& [fd, events] : {std::pair{state_->inotify.get(), uint32_t{EPOLLIN}},
                                   std::pair{state_->mounts.get(), uint32_t{EPOLLPRI}}}) {
    if (fd < 0) continue;
    epoll_event event{};
    event.events = events;
    event.data.fd = fd;
    epoll_ctl(state_->epoll.get(), EPOLL_CTL_ADD, fd, &event);
  }
}

ChangeNotifier::~ChangeNotifier() = default;

WaitHandle ChangeNotifier::handle() const { return state_->epoll.get(); }

WatchResult ChangeNotifier::Add(const std::string& folder) {
  const int inotify = state_->inotify.get();
  if (inotify < 0) return {WatchResult::Outcome::kRefused, -1};
  const int watch = inotify_add_watch(inotify, folder.c_str(), kWatchMask);
  if (watch >= 0) return {WatchResult::Outcome::kWatched, watch};
  if (errno == ENOSPC || errno == ENOMEM) return {WatchResult::Outcome::kRefused, -1};
  return {WatchResult::Outcome::kMissing, -1};
}

void ChangeNotifier::Remove(int watch) {
  if (state_->inotify.get() >= 0) inotify_rm_watch(state_->inotify.get(), watch);
}

bool ChangeNotifier::MountsChanged() {
  // Clears the report, so that the epoll handle is not readable for it again.
  epoll_event events[2];
  epoll_wait(state_->epoll.get(), events, 2, 0);
  std::string table = MountTable(state_->mounts.get());
  if (table == state_->mount_table) return false;
  state_->mount_table = std::move(table);
  return true;
}

std::vector<FolderEvent> ChangeNotifier::Take() {
  std::vector<FolderEvent> told;
  const int inotify = state_->inotify.get();
  if (inotify < 0) return told;
  alignas(inotify_event) char buffer[16 * 1024];
  for (;;) {
    const ssize_t length = read(inotify, buffer, sizeof buffer);
    if (length <= 0) break;
    for (ssize_t at = 0; at < length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      FolderEvent one;
      one.watch = event->wd;
      if (event->mask & IN_Q_OVERFLOW) {
        one.kind = FolderEvent::Kind::kOverflow;
      } else if (event->mask & IN_IGNORED) {
        one.kind = FolderEvent::Kind::kEnded;
      } else if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
        one.kind = FolderEvent::Kind::kFolderGone;
        // A folder moved away is no longer the one at its path; the kernel
        // ends the watch of the others itself.
        if (event->mask & IN_MOVE_SELF) inotify_rm_watch(inotify, event->wd);
      } else if (event->mask & IN_ISDIR) {
        one.kind = FolderEvent::Kind::kFolder;
      } else if (event->mask & kChangeEvents) {
        one.kind = event->mask == IN_ATTRIB ? FolderEvent::Kind::kFileAttributes
                                            : FolderEvent::Kind::kFile;
      } else {
        continue;
      }
      // The kernel pads the name with NULs.
      if (event->len > 0) one.name = event->name;
      told.push_back(std::move(one));
    }
  }
  return told;
}

}  // namespace tandemark::platform
