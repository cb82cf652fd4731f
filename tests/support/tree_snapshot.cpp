/*
 * Walks, describes, writes and removes folder trees through folder descriptors, so that depth is
 * not bounded by the longest path the system accepts. ForEachEntry is the shared walk:
 * SnapshotTree and ListTree collect from it, and RemoveBelow deletes with it. OpenParent reaches
 * the folder of a deep path one component at a time for ReadFileAt, RemoveTree and WriteFileAt.
 * Descriptors returned by OpenParent belong to the caller, while ForEachEntry closes the one it is
 * given.
 */
#include "support/tree_snapshot.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <stdexcept>
#include <vector>

namespace tandemark::testing {
namespace {

// Empty components are dropped, so "/a//b/" gives "a" and "b". Whether the path was absolute is
// lost here, which is why OpenParent looks at its first character itself.
std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string ReadAll(int fd) {
  std::string content;
  char buffer[65536];
  for (;;) {
    const ssize_t count = read(fd, buffer, sizeof buffer);
    // A signal may interrupt the read before any data came, so it is tried again; another error
    // ends the loop with what was read so far.
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    content.append(buffer, static_cast<size_t>(count));
  }
  return content;
}

// The folder holding the last component of `path`, opened one component at a
// time; -1 when any step fails. `last` receives that component.
int OpenParent(const std::string& path, std::string& last) {
  std::vector<std::string> parts = Components(path);
  if (parts.empty()) return -1;
  last = parts.back();
  parts.pop_back();
  // O_PATH is enough as a base for openat and needs no read permission on the folder.
  int fd = open(path.starts_with('/') ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  for (const std::string& part : parts) {
    if (fd < 0) return -1;
    const int next = openat(fd, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // The child is already open, so its parent can go: only one descriptor is kept however long
    // the path is.
    close(fd);
    fd = next;
  }
  return fd;
}

std::string Describe(int dir_fd, const char* name, const struct stat& status) {
  // The numbers are decimal and unpadded: mode 0644 changed at 1'700'000'000 s sharp reads "420
  // 1700000000.0 ". That serves for comparing two snapshots, not for parsing.
  std::string text = std::to_string(status.st_mode & 07777) + " " +
                     std::to_string(status.st_mtim.tv_sec) + "." +
                     std::to_string(status.st_mtim.tv_nsec) + " ";
  switch (status.st_mode & S_IFMT) {
    case S_IFDIR:
      return "folder " + text;
    case S_IFREG: {
      // An empty file is not opened, so it reads the same whether or not its permissions allow
      // reading.
      if (status.st_size == 0) return "file " + text;
      const int fd = openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) return "file " + text + "(unreadable)";
      text = "file " + text + ReadAll(fd);
      close(fd);
      return text;
    }
    case S_IFLNK: {
      char target[4096];
      const ssize_t length = readlinkat(dir_fd, name, target, sizeof target);
      // A link is described by its text alone; its mode and time are left out, so a change in them
      // does not show.
      return "link " + std::string(target, length < 0 ? 0 : static_cast<size_t>(length));
    }
    default:
      // Devices, sockets and FIFOs are never opened, as opening a FIFO for reading could wait for
      // a writer without end.
      return "special " + std::to_string(status.st_mode & S_IFMT) + " " + text;
  }
}

// Calls visit(folder_fd, name, relative, status) for every entry of the open
// folder (whose descriptor it takes over), depth first; a real folder is
// entered when visit returns true.
template <typename Visit>
void ForEachEntry(int dir_fd, const std::string& prefix, const Visit& visit) {
  // On success the stream owns dir_fd and closedir closes it; on failure it is still ours to
  // close.
  DIR* dir = fdopendir(dir_fd);
  if (dir == nullptr) {
    close(dir_fd);
    return;
  }
  while (const dirent* item = readdir(dir)) {
    const std::string name = item->d_name;
    if (name == "." || name == "..") continue;
    struct stat status {};
    // An entry that vanished since readdir named it is passed over.
    if (fstatat(dirfd(dir), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const std::string relative = prefix + name;
    if (!visit(dirfd(dir), name.c_str(), relative, status) || !S_ISDIR(status.st_mode)) continue;
    const int child =
        openat(dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // This folder stays open while the child is walked, so the walk holds one descriptor for each
    // level of depth.
    if (child >= 0) ForEachEntry(child, relative + "/", visit);
  }
  closedir(dir);
}

// The visitor returns false throughout and descends by itself, because a folder must be emptied
// before unlinkat can remove it, while ForEachEntry would enter it only after the visit. Mode 0700
// is set first so that a locked folder can be listed and emptied.
void RemoveBelow(int dir_fd) {
  ForEachEntry(dir_fd, "",
               [](int folder_fd, const char* name, const std::string&, const struct stat& status) {
                 if (!S_ISDIR(status.st_mode)) {
                   unlinkat(folder_fd, name, 0);
                   return false;
                 }
                 fchmodat(folder_fd, name, 0700, 0);
                 const int child =
                     openat(folder_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                 if (child >= 0) RemoveBelow(child);
                 unlinkat(folder_fd, name, AT_REMOVEDIR);
                 return false;
               });
}

}  // namespace

TreeSnapshot SnapshotTree(const std::string& root, const std::set<std::string>& skip) {
  TreeSnapshot snapshot;
  const int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return snapshot;
  ForEachEntry(
      fd, "",
      [&](int folder_fd, const char* name, const std::string& relative, const struct stat& status) {
        // Returning false also keeps ForEachEntry out of the folder, so nothing below a skipped
        // one appears.
        if (skip.contains(relative)) return false;
        snapshot[relative] = Describe(folder_fd, name, status);
        return true;
      });
  return snapshot;
}

std::vector<std::string> ListTree(const std::string& root) {
  std::vector<std::string> names;
  const int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return names;
  ForEachEntry(fd, "", [&](int, const char*, const std::string& relative, const struct stat&) {
    names.push_back(relative);
    return true;
  });
  return names;
}

void DropSubtree(TreeSnapshot& snapshot, const std::string& relative) {
  snapshot.erase(relative);
  const std::string prefix = relative + "/";
  // The map is sorted, so everything below the folder lies in one run. For "a" that run starts at
  // "a/"; "a.txt" sorts before it and "ab" after it, and both stay. This is why "a" itself is
  // erased separately.
  for (auto it = snapshot.lower_bound(prefix);
       it != snapshot.end() && it->first.starts_with(prefix);) {
    it = snapshot.erase(it);
  }
}

std::optional<std::string> ReadFileAt(const std::string& path) {
  // O_NONBLOCK lets a FIFO open at once without a writer; the fstat below then turns it away as
  // not regular.
  constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  int fd = -1;
  // PATH_MAX counts the terminating null, so a path of exactly that length already needs the
  // stepwise way. There a link in any component fails, while open() refuses one only at the end.
  if (path.size() < PATH_MAX) {
    fd = open(path.c_str(), kFlags);
  } else {
    std::string last;
    const int parent = OpenParent(path, last);
    if (parent < 0) return std::nullopt;
    fd = openat(parent, last.c_str(), kFlags);
    close(parent);
  }
  if (fd < 0) return std::nullopt;
  struct stat status {};
  std::optional<std::string> content;
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) content = ReadAll(fd);
  close(fd);
  return content;
}

void RemoveTree(const std::string& path) {
  std::string last;
  const int parent = OpenParent(path, last);
  if (parent < 0) return;
  fchmodat(parent, last.c_str(), 0700, 0);
  const int fd = openat(parent, last.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) RemoveBelow(fd);
  // AT_REMOVEDIR takes only an empty folder, so a path that names a file or a link is not removed.
  unlinkat(parent, last.c_str(), AT_REMOVEDIR);
  close(parent);
}

void MakeFoldersAt(const std::string& base, const std::string& relative) {
  int fd = open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  for (const std::string& part : Components(relative)) {
    if (fd < 0) break;
    // A name that exists is accepted here; should it be a file or a link, the openat below fails
    // and the function throws.
    if (mkdirat(fd, part.c_str(), 0755) != 0 && errno != EEXIST) {
      close(fd);
      fd = -1;
      break;
    }
    const int next = openat(fd, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    close(fd);
    fd = next;
  }
  if (fd < 0) throw std::runtime_error("cannot create folders below " + base);
  close(fd);
}

void WriteFileAt(const std::string& base, const std::string& relative, const std::string& content) {
  std::string last;
  const int parent = OpenParent(base + "/" + relative, last);
  const int fd = parent < 0 ? -1
                            : openat(parent, last.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (parent >= 0) close(parent);
  if (fd < 0) throw std::runtime_error("cannot write below " + base);
  const bool written =
      write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  close(fd);
  if (!written) throw std::runtime_error("cannot write below " + base);
}

}  // namespace tandemark::testing
