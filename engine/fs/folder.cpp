/*
 * Splits relative folder names into components and passes requests on a Folder to the FolderAccess
 * handle inside it. A folder that could not be reached is still a Folder: it carries the error,
 * the path that was wanted and a handle, so failures travel as values. The batch functions
 * therefore return one result for each requested name, in the same order, even below an
 * unreachable root. They hand components and message paths to FolderAccess, whose default versions
 * here loop over the virtual Below().
 */
#include <cerrno>
#include <cstring>
#include <string_view>

#include "engine/fs/fs.h"
#include "engine/fs/join_path.h"
#include "engine/fs/local/fs_local.h"

// What every file system shares: naming folders below one another and
// handing each request to the file system that holds the folder.
namespace tandemark::fs {
namespace {

// Each component of a relative folder name, empty ones (a doubled "/") left
// out.
std::vector<std::string> Components(std::string_view relative) {
  std::vector<std::string> parts;
  size_t start = 0;
  // "/docs//sub" gives "docs" and "sub": the empty stretches at 0 and 6 are skipped because end
  // equals start there. With no "/" left, end becomes the size, so start goes one past it and the
  // loop ends. "" and "/" give no components, which means the folder itself.
  while (start <= relative.size()) {
    size_t end = relative.find('/', start);
    if (end == std::string_view::npos) end = relative.size();
    if (end > start) parts.emplace_back(relative.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// For messages only, so just the leading slashes go: "//docs//sub" below "/data" reads
// "/data/docs//sub". An empty remainder returns the folder's path with no "/" added.
std::string JoinedPath(const std::string& folder, std::string_view relative) {
  while (relative.starts_with('/')) relative.remove_prefix(1);
  return relative.empty() ? folder : JoinPath(folder, relative);
}

// Folders below a root as a file system is asked for them: each one's
// components, and its path for messages.
struct FoldersBelow {
  // The same index in both vectors belongs to the same folder; they are separate so that the paths
  // can be moved out while the components are only read.
  std::vector<std::vector<std::string>> parts;
  std::vector<std::string> paths;
};

FoldersBelow FoldersBelowOf(const Folder& root, const std::vector<std::string>& relatives) {
  FoldersBelow below;
  for (const std::string& relative : relatives) {
    below.parts.push_back(Components(relative));
    below.paths.push_back(JoinedPath(root.path(), relative));
  }
  return below;
}

}  // namespace

// The error must not be 0, since valid() tests nothing else.
Folder::Folder() : Folder(nullptr, EBADF, std::string()) {}

// Afterwards access_ is never null, which access() relies on when it dereferences it unchecked.
// The test in the body has to look at the member, as the parameter has been moved from by then.
Folder::Folder(std::shared_ptr<const FolderAccess> access, int error, std::string path)
    : access_(std::move(access)), error_(error), path_(std::move(path)) {
  // One that fails every request, whatever the file system.
  if (!access_) access_ = std::make_shared<LocalFolder>(UniqueFd(-1));
}

Folder Folder::Below(const std::string& relative) const {
  std::string path = JoinedPath(path_, relative);
  // The parent's error is passed down unchanged, while the path names the folder that was asked
  // for, so a message points at the right place.
  if (!valid()) return Folder(access_, error_, std::move(path));
  return access_->Below(Components(relative), false, std::move(path));
}

Folder Folder::CreateBelow(const std::string& relative) const {
  std::string path = JoinedPath(path_, relative);
  // Nothing is created below a folder that was not reached.
  if (!valid()) return Folder(access_, error_, std::move(path));
  return access_->Below(Components(relative), true, std::move(path));
}

std::string FolderFailure(const Folder& folder) {
  // The system's text for ELOOP speaks of too many levels of symbolic links, which would mislead
  // where a single link is in the way.
  if (folder.error() == ELOOP) return "not a folder";
  return std::strerror(folder.error());
}

std::vector<ListingEntry> ListFolder(const Folder& folder, HiddenEntries hidden_entries,
                                     bool with_archive_flag, bool uncached) {
  // An empty result can thus mean an empty folder or an unreachable one; only valid() tells them
  // apart.
  if (!folder.valid()) return {};
  return folder.access().List(hidden_entries, with_archive_flag, uncached);
}

// `paths` needs an entry for every one of `parts`, and each is moved out as its turn comes. A
// folder that fails does not stop the rest: ListFolder() gives it no entries.
std::vector<ListedFolder> FolderAccess::ListBelow(
    const std::vector<std::vector<std::string>>& parts, std::vector<std::string> paths,
    HiddenEntries hidden_entries, bool with_archive_flag) const {
  std::vector<ListedFolder> listed;
  listed.reserve(parts.size());
  for (size_t index = 0; index < parts.size(); ++index) {
    Folder folder = Below(parts[index], false, std::move(paths[index]));
    // Listed before the folder is moved into the result on the next line.
    std::vector<ListingEntry> entries = ListFolder(folder, hidden_entries, with_archive_flag);
    listed.push_back({std::move(folder), std::move(entries)});
  }
  return listed;
}

std::vector<ListedFolder> ListFoldersBelow(const Folder& root,
                                           const std::vector<std::string>& relatives,
                                           HiddenEntries hidden_entries, bool with_archive_flag) {
  if (!root.valid()) {
    std::vector<ListedFolder> listed;
    // With an invalid root, Below() only copies the error and joins the path, so the file system
    // is not asked.
    for (const std::string& relative : relatives) listed.push_back({root.Below(relative), {}});
    return listed;
  }
  FoldersBelow below = FoldersBelowOf(root, relatives);
  return root.access().ListBelow(below.parts, std::move(below.paths), hidden_entries,
                                 with_archive_flag);
}

std::vector<Folder> FolderAccess::CreateBelow(const std::vector<std::vector<std::string>>& parts,
                                              std::vector<std::string> paths) const {
  std::vector<Folder> made;
  made.reserve(parts.size());
  for (size_t index = 0; index < parts.size(); ++index) {
    // Going in order lets later folders use levels made for earlier ones: after "a/b", "a/c" finds
    // "a" in place.
    made.push_back(Below(parts[index], true, std::move(paths[index])));
  }
  return made;
}

std::vector<Folder> CreateFoldersBelow(const Folder& root,
                                       const std::vector<std::string>& relatives) {
  if (!root.valid()) {
    std::vector<Folder> made;
    for (const std::string& relative : relatives) made.push_back(root.Below(relative));
    return made;
  }
  FoldersBelow below = FoldersBelowOf(root, relatives);
  return root.access().CreateBelow(below.parts, std::move(below.paths));
}

ListingEntry LookUp(const Folder& folder, const std::string& name) {
  return folder.access().LookUp(name);
}

TakenTarget LookUpTaken(const Folder& folder, const std::string& name) {
  return folder.access().LookUpTaken(name);
}

bool ClearArchiveFlag(const Folder& folder, const std::string& name, const FileState& state) {
  return folder.access().ClearArchiveFlag(name, state);
}

bool IsReadOnly(const Folder& folder, const std::string& name) {
  return folder.access().IsReadOnly(name);
}

bool PathTaken(const Folder& folder, const std::string& name) {
  return folder.access().PathTaken(name);
}

// When the model's bits are not known, `folder` is left untouched and the result is false. Bits of
// 0 still count as known, because the optional is tested and not its value.
bool GiveFolderModeOf(const Folder& model, const Folder& folder) {
  const std::optional<uint32_t> permissions = model.access().Permissions();
  return permissions && folder.access().SetPermissions(*permissions);
}

std::unique_ptr<ReadableFile> OpenForReading(const Folder& folder, const std::string& name,
                                             int& error) {
  return folder.access().OpenForReading(name, error);
}

void RemoveStaleTemporaries(const Folder& folder, const std::vector<std::string>& names,
                            const TemporaryRecord& record) {
  folder.access().RemoveStaleTemporaries(names, record);
}

bool AnswersByRoundTrip(const Folder& folder) { return folder.access().AnswersByRoundTrip(); }

int64_t TimeResolutions::Of(const std::string& path) { return Of(Folder::Open(path)); }

int64_t TimeResolutions::Of(const Folder& folder) {
  const auto identity = folder.access().Identity();
  // Without an identity there is no key to store under, so the resolution is asked for on every
  // call.
  if (!identity) return folder.access().TimeResolution();
  // Only the file system's half of the identity is the key, so a second folder on the same file
  // system gets the stored answer.
  if (const auto found = known_.find(identity->first); found != known_.end()) {
    return found->second;
  }
  const int64_t resolution = folder.access().TimeResolution();
  known_.emplace(identity->first, resolution);
  return resolution;
}

}  // namespace tandemark::fs
