/*
 * Serves one folder on an SFTP server to the sync engine by turning names into paths and paths
 * into requests. A method that needs the server borrows a session from the shared file system, and
 * a null session means the connection is gone, reported in whatever form that method's result
 * allows. Server attributes become listing entries in one place, so listings and single lookups
 * agree on sizes, times and refusals. Only the root is reached through links; folders below it are
 * checked level by level with links not followed. Requests that do not depend on each other's
 * answers are sent together to save round trips.
 */
#include "engine/fs/sftp/sftp_folder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <string_view>
#include <unordered_set>

#include "engine/fs/attributes.h"
#include "engine/fs/join_path.h"
#include "engine/fs/sftp/sftp_files.h"
#include "engine/fs/sftp/sftp_listing.h"
#include "engine/fs/temporary_record.h"
#include "engine/sync/messages.h"
#include "engine/sync/sync_error.h"

namespace tandemark::sftp {
namespace {

constexpr int64_t kOneSecond = 1'000'000'000;  // [ns]
constexpr uint32_t kOwnerWrite = 0200;

// The names a folder's ".hidden" file lists.
std::unordered_set<std::string> HiddenNames(Session& session, const std::string& folder) {
  Handle handle;
  if (session.OpenRead(JoinPath(folder, ".hidden"), handle) != 0) return {};
  // HiddenNamesOf closes the handle itself, so nothing is left to release here.
  return HiddenNamesOf(session, handle);
}

// For a link the caller passes the attributes of its target and sets `is_link` separately, so size
// and time describe what would be read.
fs::ListingEntry EntryOf(const std::string& name, bool is_link, const Attributes& attributes,
                         bool hidden) {
  fs::ListingEntry entry;
  entry.name = name;
  entry.is_link = is_link;
  if (attributes.Is(Attributes::kFolder)) entry.attributes |= kFolderAttribute;
  // Only the owner's write bit counts: 0444 & 0200 is 0 and gives a read-only entry, 0644 & 0200
  // is 0200 and does not.
  if ((attributes.mode & kOwnerWrite) == 0) entry.attributes |= kReadOnlyAttribute;
  if (hidden) entry.attributes |= kHiddenAttribute;
  entry.modified_ns = attributes.modified_s * kOneSecond;
  if (attributes.Is(Attributes::kFile)) {
    entry.size = attributes.size;
    // A file without a size or a time cannot be compared, so it carries a reason instead. The size
    // is checked first, so an entry lacking both names the size; folders are never refused here.
    if (!attributes.has_size) {
      entry.refusal = kSizeNotToldReason;
    } else if (!attributes.has_times) {
      entry.refusal = kTimeNotToldReason;
    }
  }
  return entry;
}

// A name that would lead elsewhere (an absolute one, "sub/../..") or be cut
// short at a NUL byte: listed only to be told, never as a file or folder.
fs::ListingEntry UnusableName(const std::string& name) {
  fs::ListingEntry entry;
  entry.name = name;
  entry.refusal = kNotAFileName;
  return entry;
}

// SFTP keeps no extended attributes for a stamp: every file counts as
// changed since the last run, so none is ever missed.
void MarkArchive(fs::ListingEntry& entry) {
  if ((entry.attributes & kFolderAttribute) == 0) entry.attributes |= kArchiveAttribute;
}

// Why a copy may not replace what an entry holds (a link not followed).
const char* Refusal(const Attributes& own) {
  if (own.Is(Attributes::kFolder)) return std::strerror(EISDIR);
  if (own.Is(Attributes::kFile) || own.Is(Attributes::kLink)) return nullptr;
  return "not a regular file";
}

// ListFolders has already put the target's attributes in place of a link's own, so a link is
// judged by what it leads to.
bool Listable(const Attributes& attributes) {
  return attributes.Is(Attributes::kFile) || attributes.Is(Attributes::kFolder);
}

std::vector<fs::ListingEntry> ListingOf(const FolderReply& reply, fs::HiddenEntries hidden_entries,
                                        bool with_archive_flag) {
  std::vector<fs::ListingEntry> listing;
  // kLeftOut drops hidden entries, kUnmarked lists them without the flag, and other modes list
  // them with it. So ".git" is missing in the first case, plain in the second and flagged in the
  // third.
  const bool include_hidden = hidden_entries != fs::HiddenEntries::kLeftOut;
  for (size_t index = 0; index < reply.entries.size(); ++index) {
    const Entry& item = reply.entries[index];
    // Checked before the attributes, so that an unusable name is told whatever kind of entry it
    // has.
    if (!fs::IsFileName(item.name)) {
      listing.push_back(UnusableName(item.name));
      continue;
    }
    if (!Listable(item.attributes)) continue;
    const bool hidden = hidden_entries != fs::HiddenEntries::kUnmarked &&
                        (item.name.starts_with('.') || reply.hidden_names.contains(item.name));
    if (hidden && !include_hidden) continue;
    // `is_link` runs parallel to `entries`, so both must be read with the index in the reply, not
    // with the position in the listing, which skips entries.
    fs::ListingEntry entry = EntryOf(item.name, reply.is_link[index], item.attributes, hidden);
    if (with_archive_flag) MarkArchive(entry);
    listing.push_back(std::move(entry));
  }
  return listing;
}

}  // namespace

fs::Folder SftpFolder::Reach(std::shared_ptr<FileSystem> system, Session& session,
                             const std::string& path, bool create, std::string shown_path) {
  Attributes attributes;
  int error = session.Stat(path, attributes);
  // Only a missing path leads to making folders; any other error, such as a denied one, goes
  // straight back to the caller.
  if (error == ENOENT && create) {
    // Every level looked at together, then each missing one made, outermost
    // first, all in one round trip: links on the way count, as for a root
    // the user named.
    std::vector<std::string> levels;
    std::vector<RequestId> looks;
    // The search starts behind the leading slash, so "/srv/a/b" gives "/srv", "/srv/a" and
    // "/srv/a/b". The last round finds no slash, takes the whole path and ends the loop.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
      levels.push_back(path.substr(0, slash));
      looks.push_back(session.SendStat(levels.back()));
      if (slash == std::string::npos) break;
    }
    std::vector<RequestId> made;
    for (size_t index = 0; index < levels.size(); ++index) {
      // Levels are waited for in the order they were sent, and `attributes` is mere scratch space
      // until the final look fills it.
      if (session.WaitAttributes(looks[index], attributes) == ENOENT) {
        made.push_back(session.SendMakeFolder(levels[index], 0777));
      }
    }
    // Sent after the folders are asked for, so it sees them made. It alone decides the result:
    // when another client makes a level first, our own request for it fails, yet the path is there
    // and the call succeeds.
    const RequestId look = session.SendStat(path);
    for (const RequestId request : made) session.Discard(request);
    error = session.WaitAttributes(look, attributes);
  }
  if (error == 0 && !attributes.Is(Attributes::kFolder)) error = ENOTDIR;
  // A failure is a folder without access behind it that carries the errno value and the path to
  // show.
  if (error != 0) return fs::Folder(nullptr, error, std::move(shown_path));
  return fs::Folder(std::make_shared<SftpFolder>(std::move(system), path), 0,
                    std::move(shown_path));
}

std::string SftpFolder::PathOf(const std::string& name) const { return JoinPath(path_, name); }

int SftpFolder::Own(const std::string& name, Attributes& attributes) const {
  const std::unique_ptr<FileSystem::Lease> lease = system_->Borrow();
  if (lease->get() == nullptr) return ENOTCONN;
  return lease->get()->LStat(PathOf(name), attributes);
}

// Every level of every folder looked at in one round trip. With `create`, the
// missing levels of one depth are then made and looked at again in one round
// trip, below levels already known to be folders: none is made through a
// link another user put there meanwhile.
std::vector<fs::Folder> SftpFolder::ReachBelow(const std::vector<std::vector<std::string>>& parts,
                                               std::vector<std::string> paths, bool create) const {
  // For each folder the full path of every level, outermost first: below "/r" the parts {"a", "b"}
  // become "/r/a" and "/r/a/b". `depth` ends as the longest of these lists.
  std::vector<std::vector<std::string>> levels(parts.size());
  size_t depth = 0;
  for (size_t index = 0; index < parts.size(); ++index) {
    for (const std::string& part : parts[index]) {
      levels[index].push_back(JoinPath(levels[index].empty() ? path_ : levels[index].back(), part));
    }
    depth = std::max(depth, levels[index].size());
  }
  const std::unique_ptr<FileSystem::Lease> lease = system_->Borrow();
  Session* session = lease->get();
  std::map<std::string, int> errors;  // each level's, by its path
  if (session != nullptr) {
    std::map<std::string, RequestId> looks;
    for (const std::vector<std::string>& way : levels) {
      for (const std::string& level : way) {
        // Folders share levels: {"a", "b"} and {"a", "c"} both pass through "a", which is looked
        // at once.
        if (!looks.contains(level)) looks.emplace(level, session->SendLStat(level));
      }
    }
    for (const auto& [level, look] : looks) {
      Attributes own;
      errors[level] = LevelError(session->WaitAttributes(look, own), own);
    }
  }
  // One pass for each depth, because a level may be made only after the answer for its parent is
  // in. The pass for depth 0 relies on `path_` itself, which is not looked at here.
  for (size_t at = 0; create && session != nullptr && at < depth; ++at) {
    std::map<std::string, RequestId> looks;
    for (const std::vector<std::string>& way : levels) {
      if (at >= way.size() || errors[way[at]] != ENOENT || looks.contains(way[at])) continue;
      // The parent's error is either from the first look or from the previous pass, so a parent
      // that could not be made, or turned out to be no folder, stops everything below it.
      if (at > 0 && errors[way[at - 1]] != 0) continue;
      // The answer to the making is not needed: the look sent right behind it tells whether a
      // folder is there now, whoever made it.
      session->Forget(session->SendMakeFolder(way[at], 0777));
      looks.emplace(way[at], session->SendLStat(way[at]));
    }
    for (const auto& [level, look] : looks) {
      Attributes own;
      errors[level] = LevelError(session->WaitAttributes(look, own), own);
    }
  }
  std::vector<fs::Folder> made;
  for (size_t index = 0; index < levels.size(); ++index) {
    // The outermost failing level gives the folder's error. With a session every level has its
    // entry in `errors` by now; without one the loop is not entered.
    int error = session == nullptr ? ENOTCONN : 0;
    for (size_t at = 0; at < levels[index].size() && error == 0; ++at) {
      error = errors[levels[index][at]];
    }
    if (error != 0) {
      made.emplace_back(nullptr, error, std::move(paths[index]));
      continue;
    }
    // Empty parts stand for this folder itself, returned without a look at the server.
    made.emplace_back(
        std::make_shared<SftpFolder>(system_, levels[index].empty() ? path_ : levels[index].back()),
        0, std::move(paths[index]));
  }
  return made;
}

fs::Folder SftpFolder::Below(const std::vector<std::string>& parts, bool create,
                             std::string path) const {
  // ReachBelow returns exactly one folder for each list of parts, so front() exists.
  return std::move(ReachBelow({parts}, {std::move(path)}, create).front());
}

std::vector<fs::Folder> SftpFolder::CreateBelow(const std::vector<std::vector<std::string>>& parts,
                                                std::vector<std::string> paths) const {
  return ReachBelow(parts, std::move(paths), true);
}

std::vector<fs::ListingEntry> SftpFolder::List(fs::HiddenEntries hidden_entries,
                                               bool with_archive_flag, bool /*uncached*/) const {
  const std::unique_ptr<FileSystem::Lease> lease = system_->Borrow();
  Session* session = lease->get();
  if (session == nullptr) return {};
  // Without levels no link check is made for this folder itself. The ".hidden" file is requested
  // only when entries are to be marked or left out.
  const std::vector<FolderReply> replies =
      ListFolders(*session, {{{}, path_}}, hidden_entries != fs::HiddenEntries::kUnmarked);
  return ListingOf(replies.front(), hidden_entries, with_archive_flag);
}

std::vector<fs::ListedFolder> SftpFolder::ListBelow(
    const std::vector<std::vector<std::string>>& parts, std::vector<std::string> paths,
    fs::HiddenEntries hidden_entries, bool with_archive_flag) const {
  std::vector<FolderRequest> requests;
  for (const std::vector<std::string>& levels : parts) {
    FolderRequest request{{}, path_};
    for (const std::string& part : levels) {
      request.path = JoinPath(request.path, part);
      // The last level equals the path of the folder asked for, so the folder itself is checked
      // for being a link too, not just those above it.
      request.levels.push_back(request.path);
    }
    requests.push_back(std::move(request));
  }
  const std::unique_ptr<FileSystem::Lease> lease = system_->Borrow();
  Session* session = lease->get();
  std::vector<FolderReply> replies(requests.size());
  if (session == nullptr) {
    // Each folder gets its own error, so the results stay in step with `parts` and `paths` even
    // without a connection.
    for (FolderReply& reply : replies) reply.error = ENOTCONN;
  } else {
    replies = ListFolders(*session, requests, hidden_entries != fs::HiddenEntries::kUnmarked);
  }
  std::vector<fs::ListedFolder> listed;
  for (size_t index = 0; index < requests.size(); ++index) {
    const FolderReply& reply = replies[index];
    if (reply.error != 0) {
      listed.push_back({fs::Folder(nullptr, reply.error, std::move(paths[index])), {}});
      continue;
    }
    listed.push_back({fs::Folder(std::make_shared<SftpFolder>(system_, requests[index].path), 0,
                                 std::move(paths[index])),
                      ListingOf(reply, hidden_entries, with_archive_flag)});
  }
  return listed;
}

fs::ListingEntry SftpFolder::LookUp(const std::string& name) const {
  const std::unique_ptr<FileSystem::Lease> lease = system_->Borrow();
  Session* session = lease->get();
  if (session == nullptr) throw SyncError(system_->Lost());
  Attributes attributes;
  if (const int error = session->LStat(PathOf(name), attributes)) {
    throw SyncError(fs::SystemErrorText(error));
  }
  // Kept before Stat overwrites `attributes` with those of the target. A link whose target cannot
  // be read ends in an exception.
  const bool is_link = attributes.Is(Attributes::kLink);
  if (is_link) {
    if (const int error = session->Stat(PathOf(name), attributes)) {
      throw SyncError(fs::SystemErrorText(error));
    }
  }
  // A leading dot settles it without reading the ".hidden" file, which costs further requests.
  const bool hidden = name.starts_with('.') || HiddenNames(*session, path_).contains(name);
  fs::ListingEntry entry = EntryOf(name, is_link, attributes, hidden);
  if (!entry.refusal.empty()) throw SyncError(entry.refusal);
  MarkArchive(entry);
  return entry;
}

fs::TakenTarget SftpFolder::LookUpTaken(const std::string& name) const {
  const std::unique_ptr<FileSystem::Lease> lease = system_->Borrow();
  Session* session = lease->get();
  if (session == nullptr) return fs::TakenTarget{std::nullopt, std::strerror(ENOTCONN)};
  Attributes own;
  if (const int error = session->LStat(PathOf(name), own)) {
    return fs::TakenTarget{std::nullopt, session->Failure()};
  }
  if (const char* refusal = Refusal(own)) return fs::TakenTarget{std::nullopt, refusal};
  // A copy, since `own` must still tell below that the name is a link after Stat has filled
  // `target`.
  Attributes target = own;
  if (own.Is(Attributes::kLink) &&
      (session->Stat(PathOf(name), target) != 0 || !target.Is(Attributes::kFile))) {
    // A link that is broken or leads to something other than a file gives neither an entry nor a
    // reason.
    return {};
  }
  fs::ListingEntry entry = EntryOf(name, own.Is(Attributes::kLink), target, false);
  if (!entry.refusal.empty()) return fs::TakenTarget{std::nullopt, entry.refusal};
  return fs::TakenTarget{std::move(entry), {}};
}

bool SftpFolder::ClearArchiveFlag(const std::string& /*name*/,
                                  const fs::FileState& /*state*/) const {
  // No flag is stored on the server, so there is nothing to clear; MarkArchive sets it afresh on
  // each entry it is given.
  return true;
}

bool SftpFolder::IsReadOnly(const std::string& name) const {
  Attributes own;
  // A link's own mode bits are ignored, as they say nothing about the file it leads to.
  return Own(name, own) == 0 && !own.Is(Attributes::kLink) && (own.mode & kOwnerWrite) == 0;
}

bool SftpFolder::PathTaken(const std::string& name) const {
  Attributes own;
  // Links are not followed, so a broken link still takes its name.
  return Own(name, own) == 0;
}

std::optional<std::string> SftpFolder::ReplaceRefusal(const std::string& name) const {
  Attributes own;
  if (Own(name, own) != 0 || own.Is(Attributes::kLink)) return std::nullopt;
  // The kind is checked before the mode, so a folder with mode 0555 is refused as a folder and not
  // as read-only.
  if (const char* refusal = Refusal(own)) return refusal;
  if ((own.mode & kOwnerWrite) == 0) return "read-only";
  return std::nullopt;
}

std::optional<uint32_t> SftpFolder::Permissions() const {
  const std::unique_ptr<FileSystem::Lease> lease = system_->Borrow();
  Attributes attributes;
  if (lease->get() == nullptr || lease->get()->Stat(path_, attributes) != 0) return std::nullopt;
  // Drops the file type bits and keeps the permissions with setuid, setgid and sticky: 040755
  // becomes 0755.
  return attributes.mode & 07777;
}

// Nothing waits for the answer: a folder that keeps other bits is no
// failure, and a round trip for each folder made would hold up a run
// through many small folders.
bool SftpFolder::SetPermissions(uint32_t permissions) const {
  const std::unique_ptr<FileSystem::Lease> lease = system_->Borrow();
  Session* session = lease->get();
  if (session == nullptr) return false;
  Attributes mode;
  mode.has_mode = true;
  mode.mode = permissions & 07777;
  session->Forget(session->SendSetStat(path_, mode));
  // No wait follows that would push the request out, so it is sent here. True means sent, not that
  // the server applied it.
  session->Flush();
  return true;
}

std::optional<std::pair<uint64_t, uint64_t>> SftpFolder::Identity() const {
  // Built from the path's text without asking the server, so the same folder reached by two
  // different paths has two identities.
  return std::pair<uint64_t, uint64_t>{system_->key(), std::hash<std::string>{}(path_)};
}

// Server times come in whole seconds, so finer differences against another side cannot be told.
int64_t SftpFolder::TimeResolution() const { return kOneSecond; }

bool SftpFolder::AnswersByRoundTrip() const { return true; }

std::optional<std::string> SftpFolder::Lost() const {
  std::string lost = system_->Lost();
  if (lost.empty()) return std::nullopt;
  return lost;
}

std::unique_ptr<fs::ReadableFile> SftpFolder::OpenForReading(const std::string& name,
                                                             int& error) const {
  // The lease is passed on unchecked, so Open is what meets a lost session.
  return SftpReadable::Open(system_->Borrow(FileSystem::Use::kFile), PathOf(name), error);
}

std::unique_ptr<fs::TemporaryFile> SftpFolder::CreateTemporary(const fs::TemporaryRecord* record,
                                                               int& error) const {
  // The server is given the bare path, the record the path with its place in front.
  // RemoveStaleTemporaries builds the same string to find the note again, so the two must stay
  // alike.
  return SftpTemporary::Create(system_->Borrow(FileSystem::Use::kFile), path_,
                               system_->place() + path_, record, error);
}

void SftpFolder::RemoveStaleTemporaries(const std::vector<std::string>& names,
                                        const fs::TemporaryRecord& record) const {
  const std::string place = system_->place() + path_;
  for (const std::string& name : names) {
    if (!fs::IsTemporaryName(name)) continue;
    // Held until the note is removed: no other run acts on it meanwhile.
    fs::TemporaryRecord::Leftover leftover = record.Abandoned(place, name);
    if (!leftover) continue;
    // Borrowed only once the record has confirmed the leftover, so other names cost no request.
    const std::unique_ptr<FileSystem::Lease> lease = system_->Borrow();
    Session* session = lease->get();
    Attributes own;
    if (session == nullptr || session->LStat(PathOf(name), own) != 0 ||
        !own.Is(Attributes::kFile)) {
      continue;
    }
    // The file goes first and its note second: if the removal fails, the note stays and a later
    // run can try again.
    if (session->Remove(PathOf(name)) == 0) record.Remove(std::move(leftover));
  }
}

}  // namespace tandemark::sftp
