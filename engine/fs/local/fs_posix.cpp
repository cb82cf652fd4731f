/*
 * Lists folders and looks up single names through POSIX calls, turning each stat result into a
 * ListingEntry. Functions that take a path and LocalFolder methods share helpers that take a
 * descriptor and a name: a path comes with AT_FDCWD, a folder method passes its own descriptor
 * once NameError accepts the name. The archive flag is stored inverted, as an extended attribute
 * stamped with time and size: a matching stamp means the flag is clear. Listings skip entries they
 * cannot stat, while lookups report the failure by SyncError or in the TakenTarget.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "engine/fs/attributes.h"
#include "engine/fs/fs.h"
#include "engine/fs/local/fs_local.h"
#include "engine/fs/local/fs_posix_status.h"
#include "engine/fs/local/unique_fd.h"
#include "engine/sync/sync_error.h"

namespace tandemark::fs {
namespace {

constexpr char kArchivedAttribute[] = "user.tandemark.archived";

// The names a folder's ".hidden" file lists, one exact name a line.
class HiddenNames {
 public:
  // `file_path` is the ".hidden" path, relative to `dir_fd`. O_NONBLOCK: a FIFO
  // of that name must not stall a listing.
  HiddenNames(int dir_fd, const std::string& file_path) {
    const UniqueFd file(openat(dir_fd, file_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat status {};
    // Without a regular file to read the set stays empty, and only dot names count as hidden.
    if (file.get() < 0 || fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return;
    std::string text;
    char buffer[4096];
    for (;;) {
      const ssize_t count = read(file.get(), buffer, sizeof buffer);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) break;
      text.append(buffer, static_cast<size_t>(count));
    }
    names_ = HiddenListNames(text);
  }

  bool Hides(const std::string& name) const {
    return name.starts_with('.') || (!names_.empty() && names_.contains(name));
  }

 private:
  std::unordered_set<std::string> names_;
};

// What clearing the archive flag stores: "<mtime [ns]>:<size [bytes]>".
std::string ArchiveStamp(const FileState& state) {
  // A file of 42 bytes modified at 1700000000000000000 gives "1700000000000000000:42"; a change of
  // either number makes the stamp stale.
  return std::to_string(state.modified_ns) + ":" + std::to_string(state.size);
}

// Set while the stored stamp is missing or no longer matches; set as well on
// a file system without user extended attributes, so nothing is ever missed.
bool ArchiveFlag(const std::string& path, const struct stat& status) {
  // Two 64-bit numbers and the colon need at most 41 characters. A longer foreign value makes
  // getxattr fail, which counts as a set flag.
  char stored[64];
  const ssize_t length = getxattr(path.c_str(), kArchivedAttribute, stored, sizeof stored);
  if (length < 0) return true;
  return std::string_view(stored, static_cast<size_t>(length)) != ArchiveStamp(StateOf(status));
}

// Only the owner's write bit decides read-only: mode 0464 is read-only here although its group may
// write.
uint32_t AttributeWord(const struct stat& status, bool hidden) {
  uint32_t attributes = 0;
  if (S_ISDIR(status.st_mode)) attributes |= kFolderAttribute;
  if ((status.st_mode & S_IWUSR) == 0) attributes |= kReadOnlyAttribute;
  if (hidden) attributes |= kHiddenAttribute;
  return attributes;
}

// Regular files and folders, links followed; everything else would block a
// reader or has no content to copy.
bool Listable(const struct stat& status) {
  return S_ISREG(status.st_mode) || S_ISDIR(status.st_mode);
}

// "a//" becomes "a", but "/" becomes an empty string, so callers that need the root must put it
// back.
std::string WithoutTrailingSlashes(const std::string& path) {
  const size_t end = path.find_last_not_of('/');
  return end == std::string::npos ? std::string() : path.substr(0, end + 1);
}

// A name in an open folder as a path that every call taking one accepts;
// the kernel resolves it through the folder's own descriptor.
std::string PathIn(int dir_fd, const std::string& name) {
  if (dir_fd == AT_FDCWD) return name;
  return "/proc/self/fd/" + std::to_string(dir_fd) + "/" + name;
}

// Null when the folder cannot be read. opendir opens with O_DIRECTORY and
// O_CLOEXEC itself; fdopendir would cost an fstat and an fcntl a folder more.
DIR* OpenFolder(const std::string& folder) { return opendir(folder.c_str()); }

bool IsDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Climbs to the deepest folder that exists, then creates downwards as the calls return: for "/a/b"
// with only "/" present, "/a" is made before "/a/b". A relative path whose first part does not
// exist ends without a slash and throws.
bool CreatePath(const std::string& folder) {  // throw SyncError
  if (folder == "/" || FolderExists(folder)) return true;
  const size_t slash = folder.rfind('/');
  if (slash == std::string::npos) throw SyncError("Unable to create directory");
  const std::string parent = WithoutTrailingSlashes(folder.substr(0, slash));
  if (!CreatePath(parent.empty() ? "/" : parent)) return false;
  // EEXIST is no failure when another process made the same folder after the check above; a file
  // of that name still is.
  return mkdir(folder.c_str(), 0777) == 0 || (errno == EEXIST && FolderExists(folder));
}

}  // namespace

std::vector<ListingEntry> ListFolder(const std::string& folder, bool include_hidden,
                                     bool with_archive_flag) {
  return ListFolder(folder, include_hidden ? HiddenEntries::kMarked : HiddenEntries::kLeftOut,
                    with_archive_flag);
}

namespace {

// fstatat through a link, asking a FUSE or network file system afresh
// instead of taking what the kernel cached.
int UncachedStat(int dir_fd, const char* name, struct stat* status) {
  struct statx fresh {};
  // No AT_SYMLINK_NOFOLLOW, so a link yields its target's status, as the cached fstatat in
  // ListOpened does.
  if (statx(dir_fd, name, AT_STATX_FORCE_SYNC, STATX_BASIC_STATS, &fresh) != 0) return -1;
  *status = {};
  // statx reports the device in two halves; makedev joins them into the form stat uses. Fields not
  // filled here, such as st_blocks, stay zero.
  status->st_dev = makedev(fresh.stx_dev_major, fresh.stx_dev_minor);
  status->st_ino = fresh.stx_ino;
  status->st_mode = fresh.stx_mode;
  status->st_nlink = fresh.stx_nlink;
  status->st_uid = fresh.stx_uid;
  status->st_gid = fresh.stx_gid;
  status->st_size = static_cast<off_t>(fresh.stx_size);
  status->st_mtim = {fresh.stx_mtime.tv_sec, fresh.stx_mtime.tv_nsec};
  status->st_atim = {fresh.stx_atime.tv_sec, fresh.stx_atime.tv_nsec};
  status->st_ctim = {fresh.stx_ctime.tv_sec, fresh.stx_ctime.tv_nsec};
  return 0;
}

// Takes over `dir` and closes it. A null stream gives an empty list, so callers need not check
// what opendir or fdopendir returned.
std::vector<ListingEntry> ListOpened(DIR* dir, HiddenEntries hidden_entries, bool with_archive_flag,
                                     bool uncached = false) {
  std::vector<ListingEntry> entries;
  if (dir == nullptr) return entries;
  // Owned by the stream and valid until closedir. Looking names up through it keeps to the same
  // folder even if its path is renamed meanwhile.
  const int dir_fd = dirfd(dir);
  const bool include_hidden = hidden_entries != HiddenEntries::kLeftOut;
  // kUnmarked reads no ".hidden" file and marks nothing, not even dot names.
  const std::optional<HiddenNames> hidden_names =
      hidden_entries == HiddenEntries::kUnmarked
          ? std::nullopt
          : std::optional<HiddenNames>(std::in_place, dir_fd, ".hidden");
  while (const dirent* item = readdir(dir)) {
    const char* name = item->d_name;
    if (IsDotOrDotDot(name)) continue;
    // Kinds that Listable would refuse are dropped without a stat. Links and unknown types go on,
    // since only the status below tells what they are.
    switch (item->d_type) {
      case DT_FIFO:
      case DT_SOCK:
      case DT_CHR:
      case DT_BLK:
        continue;
      default:
        break;
    }
    ListingEntry entry;
    entry.name = name;
    const bool hidden = hidden_names && hidden_names->Hides(entry.name);
    // Decided before any status is asked for, so a hidden entry that is left out costs no further
    // system call.
    if (hidden && !include_hidden) continue;
    // Only a file system that reports no types costs a second look.
    if (item->d_type == DT_UNKNOWN) {
      struct stat own {};
      if (fstatat(dir_fd, name, &own, AT_SYMLINK_NOFOLLOW) != 0) continue;
      entry.is_link = S_ISLNK(own.st_mode);
    } else {
      entry.is_link = item->d_type == DT_LNK;
    }
    struct stat status {};
    // Links are followed: a link to a folder gets kFolderAttribute and keeps is_link, so both
    // facts reach the caller.
    const int looked_up =
        uncached ? UncachedStat(dir_fd, name, &status) : fstatat(dir_fd, name, &status, 0);
    // Drops dangling links, links to devices or pipes, and entries deleted since readdir named
    // them.
    if (looked_up != 0 || !Listable(status)) continue;
    entry.attributes = AttributeWord(status, hidden);
    entry.modified_ns = ModifiedNs(status);
    if (S_ISREG(status.st_mode)) {
      entry.size = static_cast<uint64_t>(status.st_size);
      // One more system call for each file, hence made only on request.
      if (with_archive_flag && ArchiveFlag(PathIn(dir_fd, entry.name), status)) {
        entry.attributes |= kArchiveAttribute;
      }
    }
    entries.push_back(std::move(entry));
  }
  closedir(dir);
  return entries;
}

}  // namespace

std::vector<ListingEntry> ListFolder(const std::string& folder, HiddenEntries hidden_entries,
                                     bool with_archive_flag) {
  return ListOpened(OpenFolder(folder), hidden_entries, with_archive_flag);
}

std::vector<ListingEntry> LocalFolder::List(HiddenEntries hidden_entries, bool with_archive_flag,
                                            bool uncached) const {
  // A new open of the same folder has its own read position, so each listing starts at the
  // beginning, and closedir leaves fd_ open.
  const int fd = openat(this->fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return {};
  DIR* dir = fdopendir(fd);
  // fdopendir takes over the descriptor only when it succeeds.
  if (dir == nullptr) close(fd);
  return ListOpened(dir, hidden_entries, with_archive_flag, uncached);
}

// Only real folders are named: a link to a folder has type DT_LNK and is left out, unlike in
// ListOpened.
std::vector<std::string> ListFolderNames(const std::string& folder, bool include_hidden) {
  std::vector<std::string> names;
  DIR* dir = OpenFolder(folder);
  if (dir == nullptr) return names;
  const int dir_fd = dirfd(dir);
  const std::optional<HiddenNames> hidden_names =
      include_hidden ? std::nullopt : std::optional<HiddenNames>(std::in_place, dir_fd, ".hidden");
  while (const dirent* item = readdir(dir)) {
    const char* name = item->d_name;
    if (IsDotOrDotDot(name)) continue;
    if (item->d_type == DT_UNKNOWN) {
      struct stat own {};
      if (fstatat(dir_fd, name, &own, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(own.st_mode)) continue;
    } else if (item->d_type != DT_DIR) {
      continue;
    }
    std::string entry = name;
    if (hidden_names && hidden_names->Hides(entry)) continue;
    names.push_back(std::move(entry));
  }
  closedir(dir);
  return names;
}

namespace {

// The entry of a name in a folder (or of a whole path, for AT_FDCWD) whose
// own status and (through a link) file status are known.
ListingEntry EntryOf(int dir_fd, const std::string& name, bool is_link, const struct stat& status) {
  // "docs/old/" gives the name "old" and the parent "docs/", so "docs/.hidden" is read. A plain
  // name has an empty parent and uses the ".hidden" of the folder behind `dir_fd`.
  const std::string trimmed = WithoutTrailingSlashes(name);
  const size_t slash = trimmed.rfind('/');
  ListingEntry entry;
  entry.is_link = is_link;
  entry.name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
  const std::string parent = slash == std::string::npos ? "" : trimmed.substr(0, slash + 1);
  const bool hidden =
      entry.name.starts_with('.') || HiddenNames(dir_fd, parent + ".hidden").Hides(entry.name);
  entry.attributes = AttributeWord(status, hidden);
  entry.modified_ns = ModifiedNs(status);
  if (S_ISREG(status.st_mode)) {
    entry.size = static_cast<uint64_t>(status.st_size);
    if (ArchiveFlag(PathIn(dir_fd, name), status)) entry.attributes |= kArchiveAttribute;
  }
  return entry;
}

ListingEntry LookUpAt(int dir_fd, const std::string& name) {  // throw SyncError
  struct stat status {};
  errno = 0;
  if (fstatat(dir_fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    throw SyncError(SystemErrorText(errno));
  }
  const bool is_link = S_ISLNK(status.st_mode);
  // Overwrites the link's status with its target's, so is_link has to be taken first. A dangling
  // link throws.
  if (is_link && fstatat(dir_fd, name.c_str(), &status, 0) != 0) {
    throw SyncError(SystemErrorText(errno));
  }
  return EntryOf(dir_fd, name, is_link, status);
}

// A failed lookup or a refused kind returns no entry but a reason.
TakenTarget LookUpTakenAt(int dir_fd, const std::string& name) {
  struct stat own {};
  if (fstatat(dir_fd, name.c_str(), &own, AT_SYMLINK_NOFOLLOW) != 0) {
    return TakenTarget{std::nullopt, std::strerror(errno)};
  }
  if (const char* refusal = TargetRefusal(own)) return TakenTarget{std::nullopt, refusal};
  if (!S_ISLNK(own.st_mode)) return TakenTarget{EntryOf(dir_fd, name, false, own), {}};
  struct stat status {};
  // A link that does not lead to a regular file returns neither an entry nor a reason.
  if (fstatat(dir_fd, name.c_str(), &status, 0) != 0 || !S_ISREG(status.st_mode)) return {};
  return TakenTarget{EntryOf(dir_fd, name, true, status), {}};
}

// The stamp is made from the caller's `state`, not from the file as it is now: a file changed
// since that state was taken keeps its flag set.
bool ClearArchiveFlagAt(int dir_fd, const std::string& name, const FileState& state) {
  // The status, the stamp and the mode changes all go through this one descriptor, so they reach
  // the same file even if the name is replaced meanwhile.
  const UniqueFd file(openat(dir_fd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat status {};
  if (file.get() < 0 || fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return false;
  }
  const std::string stamp = ArchiveStamp(state);
  const auto store = [&] {
    return fsetxattr(file.get(), kArchivedAttribute, stamp.data(), stamp.size(), 0) == 0;
  };
  // A file system without such attributes counts as success, though ArchiveFlag goes on reporting
  // the flag as set there.
  if (store() || errno == ENOTSUP) return true;
  // Extended attributes need write permission even of the owner, who may
  // lend it for the moment; the bits are put back at once.
  if (errno != EACCES || (status.st_mode & S_IWUSR) != 0) return false;
  const mode_t mode = status.st_mode & 07777;
  // Mode 0444 becomes 0644 for the second attempt and then 0444 again.
  if (fchmod(file.get(), mode | S_IWUSR) != 0) return false;
  const bool stored = store();
  // fchmod stands first so that the mode is restored even when storing failed.
  return fchmod(file.get(), mode) == 0 && stored;
}

}  // namespace

ListingEntry LookUp(const std::string& path) { return LookUpAt(AT_FDCWD, path); }

ListingEntry LocalFolder::LookUp(const std::string& name) const {
  if (const int error = NameError(name)) throw SyncError(SystemErrorText(error));
  return LookUpAt(fd(), name);
}

TakenTarget LookUpTaken(const std::string& path) { return LookUpTakenAt(AT_FDCWD, path); }

TakenTarget LocalFolder::LookUpTaken(const std::string& name) const {
  if (const int error = NameError(name)) return TakenTarget{std::nullopt, std::strerror(error)};
  return LookUpTakenAt(fd(), name);
}

bool ClearArchiveFlag(const std::string& path, const FileState& state) {
  return ClearArchiveFlagAt(AT_FDCWD, path, state);
}

bool LocalFolder::ClearArchiveFlag(const std::string& name, const FileState& state) const {
  return NameError(name) == 0 && ClearArchiveFlagAt(fd(), name, state);
}

bool FileExists(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool FolderExists(const std::string& path) {
  struct stat status {};
  return !path.empty() && stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool CreateFolderPath(const std::string& path) {  // throw SyncError
  if (path.empty()) throw SyncError("Unable to create directory");
  const std::string folder = WithoutTrailingSlashes(path);
  // A path of slashes only was trimmed to nothing and means the root, where CreatePath stops
  // climbing.
  return CreatePath(folder.empty() ? "/" : folder);
}

// Makes the last component only, and returns false as well when the name already exists.
bool CreateFolder(const std::string& path) { return mkdir(path.c_str(), 0777) == 0; }

uint32_t GetAttributes(const std::string& path) {
  try {
    return LookUp(path).attributes;
  } catch (const SyncError&) {
    // The same word as for a visible, writable file whose archive flag is clear, so 0 does not
    // prove that the path exists.
    return 0;
  }
}

// Applies the read-only and archive bits; the hidden and folder bits are ignored.
bool SetAttributes(const std::string& path, uint32_t attributes) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return false;
  const mode_t mode = status.st_mode & 07777;
  const bool read_only = (mode & S_IWUSR) == 0;
  // Write bits change only with the read-only state: writing back a word
  // just read must leave a file of mode 0464 as it is.
  if ((attributes & kReadOnlyAttribute) != 0 && !read_only) {
    // All three write bits go, 0664 to 0444, but clearing read-only returns just the owner's: 0444
    // to 0644.
    if (chmod(path.c_str(), mode & ~mode_t{S_IWUSR | S_IWGRP | S_IWOTH}) != 0) return false;
  } else if ((attributes & kReadOnlyAttribute) == 0 && read_only) {
    if (chmod(path.c_str(), mode | S_IWUSR) != 0) return false;
  }
  if (!S_ISREG(status.st_mode)) return true;
  if ((attributes & kArchiveAttribute) != 0) {
    // Removing the stamp sets the flag, so a stamp that is already missing is success.
    return removexattr(path.c_str(), kArchivedAttribute) == 0 || errno == ENODATA ||
           errno == ENOTSUP;
  }
  // The status from before chmod still serves, because chmod changes neither modification time nor
  // size.
  return ClearArchiveFlag(path, StateOf(status));
}

// No short form is made: an existing path comes back unchanged, anything else as an empty string.
std::string ShortPath(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 ? path : std::string();
}

}  // namespace tandemark::fs
