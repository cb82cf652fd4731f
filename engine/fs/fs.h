#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/fs/folder_access.h"
#include "engine/fs/fs_types.h"
#include "engine/fs/temporary_record.h"

// The file-system layer: everything the engine does to files and folders goes
// through here. What a folder of one file system does is the business of its
// FolderAccess (folder_access.h); the calls below hand each request to it.
namespace tandemark::fs {

// An open folder. Below a root, a run reaches folders one component at a
// time and never through a symbolic link, and works on files by their names
// in an open folder: another user who swaps a folder for a link during a run
// cannot lead a read or a write outside the roots. The path is for messages.
// Which file system answers is the implementation's business alone.
class Folder {
 public:
  // Not valid.
  Folder();
  // `access` may be null for a folder not reached (`error` set).
  Folder(std::shared_ptr<const FolderAccess> access, int error, std::string path);

  // A local folder the user named (a root, the saved-files folder): links on
  // the way are followed. Invalid when it cannot be opened.
  static Folder Open(const std::string& path);

  // The folder `relative` below this one ("/docs/sub", "docs/sub"; "" or "/"
  // for this one itself), reached without following a link.
  Folder Below(const std::string& relative) const;

  // Below(), creating each missing level with default permission bits.
  Folder CreateBelow(const std::string& relative) const;

  bool valid() const { return error_ == 0; }
  // The system's error when not valid: ELOOP for a link in the way,
  // ENOTDIR for a file.
  int error() const { return error_; }
  const std::string& path() const { return path_; }
  // The file system's own handle; one that fails every request when not
  // valid.
  const FolderAccess& access() const { return *access_; }

 private:
  std::shared_ptr<const FolderAccess> access_;
  int error_ = 0;
  std::string path_;
};

// Why a folder could not be reached: "not a folder" for a link in the way,
// else the system's text.
std::string FolderFailure(const Folder& folder);

// Every entry of `folder` in directory order, files and folders alike, except
// "." and "..". Links to folders count as folders (never entered); links to
// files as their file; dangling links, FIFOs, sockets and devices are left
// out. Hidden entries are left out unless `include_hidden`. The archive bit
// is read only when `with_archive_flag` (one extended-attribute read a file).
// A missing or unreadable folder yields no entries.
std::vector<ListingEntry> ListFolder(const std::string& folder, bool include_hidden,
                                     bool with_archive_flag);

std::vector<ListingEntry> ListFolder(const std::string& folder, HiddenEntries hidden_entries,
                                     bool with_archive_flag);
// With `uncached`, every entry's state is asked of the file system afresh:
// a FUSE or network file system otherwise answers from the kernel's cache
// for a while, which misses a change made through another name of the
// same file (another letter case on a case-insensitive drive).
std::vector<ListingEntry> ListFolder(const Folder& folder, HiddenEntries hidden_entries,
                                     bool with_archive_flag, bool uncached = false);

// A folder reached below another, and its entries; invalid, with none, when
// it could not be reached.
struct ListedFolder {
  Folder folder;
  std::vector<ListingEntry> entries;
};

// Each of `relatives` below `root` as Folder::Below() reaches it, listed as
// ListFolder() lists it, in the order given. Where each request is a round
// trip to a server, the requests of all of them are in flight together.
std::vector<ListedFolder> ListFoldersBelow(const Folder& root,
                                           const std::vector<std::string>& relatives,
                                           HiddenEntries hidden_entries, bool with_archive_flag);

// Each of `relatives` below `root` as Folder::CreateBelow() makes it, in the
// order given. Where each request is a round trip to a server, the folders
// of one depth are made together, each depth once the one above it is
// known to hold folders and not links.
std::vector<Folder> CreateFoldersBelow(const Folder& root,
                                       const std::vector<std::string>& relatives);

// The names of the folders directly in `folder`, in directory order: real
// folders only, not links to them; hidden ones left out unless
// `include_hidden`. Files are not looked at, so on folders full of files this
// costs a fraction of ListFolder. A missing or unreadable folder yields none.
std::vector<std::string> ListFolderNames(const std::string& folder, bool include_hidden);

// The listing entry of one path (archive bit included).
ListingEntry LookUp(const std::string& path);                        // throw SyncError
ListingEntry LookUp(const Folder& folder, const std::string& name);  // throw SyncError

bool FileExists(const std::string& path);
// A trailing "/" is allowed.
bool FolderExists(const std::string& path);

// Creates the folder and every missing parent, outermost first, with default
// permission bits; true when every level exists afterwards.
bool CreateFolderPath(const std::string& path);  // throw SyncError
// One level; false on failure.
bool CreateFolder(const std::string& path);

// 0 when the path cannot be looked up.
uint32_t GetAttributes(const std::string& path);
// Read-only maps to the write permissions (touched only when the read-only
// state changes), archive to the stored stamp; hidden, system and folder
// cannot be changed. False on failure.
bool SetAttributes(const std::string& path, uint32_t attributes);

// Clears the archive flag by storing `state` as the file's stamp: a file that
// has changed since `state` was taken keeps its flag. Permission bits are
// left as they are, also on a read-only file of the caller's. True when
// stored, or when the file system keeps no stamps.
bool ClearArchiveFlag(const std::string& path, const FileState& state);
bool ClearArchiveFlag(const Folder& folder, const std::string& name, const FileState& state);

// Whether the drive that holds `path` (or would, once made) has a driver
// that damages its folders when files are renamed in them: FAT12 and FAT16
// through fusefat. Every copy takes its name by a rename, so such a drive is
// never written to.
bool DriveDamagedByRenames(const std::string& path);

// The coarsest step [ns] in which the file system holding a path stores
// modification times: 1 for most Linux file systems, 2 s for FAT, 1 s for
// SFTP; 2 s where it cannot be known (an unknown FUSE or network file
// system). Found without writing anything, and kept per device for the
// life of the object (a run: a device number may come back with another
// file system after a remount).
class TimeResolutions {
 public:
  int64_t Of(const std::string& path);
  int64_t Of(const Folder& folder);

 private:
  std::unordered_map<uint64_t, int64_t> known_;
};

// Whether the folder's file system answers each request from another
// process or machine (a FUSE driver, a network file system): there several
// copies in flight hide the waits, while on a local disk they only contend
// for the folder.
bool AnswersByRoundTrip(const Folder& folder);

// Moves `length` bytes from the start of `in` to `out`; 0 or an errno
// value, ENODATA when `in` ends before `length`. The one seam where tests
// inject faults into copying.
using TransferFn = std::function<int(ReadableFile& in, TemporaryFile& out, uint64_t length)>;
int TransferData(ReadableFile& in, TemporaryFile& out, uint64_t length);

// TransferData in chunks of a few MiB at most, `watch` called after each;
// ECANCELED when the watch abandons the copy.
int TransferDataWatched(ReadableFile& in, TemporaryFile& out, uint64_t length,
                        const ChunkWatch& watch);

// Copies content and modification time through a temporary file in the
// target folder that replaces the target only when complete; permission bits
// too where the target file system keeps them (a refusal is no failure, but
// a time that cannot be set is). A read-only target is not replaced
// ("read-only"), nor a folder or special file; a source that changes while
// it is copied, or ends before its size, gives no copy ("source changed
// during copy"). A named temporary is noted in `record`, when given.
CopyResult CopyFile(const std::string& source, const std::string& target,
                    const TransferFn& transfer = TransferData);
CopyResult CopyFile(const Folder& from, const std::string& source_name, const Folder& to,
                    const std::string& target_name, const TransferFn& transfer = TransferData,
                    const TemporaryRecord* record = nullptr);

// CopyFile for a target name that a listing did not show: the copy takes
// the name only while it is free, and reports `target_taken` otherwise (the
// folder cannot be listed, a race, or a name that differs only in letter case
// on a case-insensitive file system).
CopyResult CopyNewFile(const std::string& source, const std::string& target,
                       const TransferFn& transfer = TransferData);
CopyResult CopyNewFile(const Folder& from, const std::string& source_name, const Folder& to,
                       const std::string& target_name, const TransferFn& transfer = TransferData,
                       const TemporaryRecord* record = nullptr);

TakenTarget LookUpTaken(const std::string& path);
TakenTarget LookUpTaken(const Folder& folder, const std::string& name);

// Whether `name` can name an entry of a folder: one component, not empty,
// not "." or "..", without "/" or a NUL byte. What a server or any other
// outside source names is checked with this before it is used.
bool IsFileName(std::string_view name);

// The permission bits [07777] a new file gets here: what a copy gives
// when its source's file system does not tell the source's own.
uint32_t DefaultFilePermissions();

// Whether a name is one that a copy gives its named temporary file.
bool IsTemporaryName(const std::string& name);
// A fresh name of that form.
std::string NewTemporaryName();

// The names a folder's ".hidden" file lists: one exact name a line.
std::unordered_set<std::string> HiddenListNames(std::string_view text);

// How a failed look at a file reads in a run's error message.
std::string SystemErrorText(int code);

// Removes the temporary files among `names` in `folder` that a killed copy
// left behind: only names of that form that `record` holds as made by a
// process no longer running, only regular files, and none that a running
// copy still holds.
void RemoveStaleTemporaries(const Folder& folder, const std::vector<std::string>& names,
                            const TemporaryRecord& record);

// The short form of an existing path (on Linux the path itself); empty when
// the path does not exist.
std::string ShortPath(const std::string& path);

// The checks below look at the path itself, not through a link there, since
// a copy replaces such a link rather than writing through it.

// Gives `folder` the permission bits of `model`.
// False on failure.
bool GiveFolderModeOf(const Folder& model, const Folder& folder);

// The owner's write permission is missing. A link is never read-only.
bool IsReadOnly(const Folder& folder, const std::string& name);

// Something, a dangling link included, occupies the path.
bool PathTaken(const Folder& folder, const std::string& name);

// A file in a folder opened for reading (a link to a file followed); null
// with `error` set on failure.
std::unique_ptr<ReadableFile> OpenForReading(const Folder& folder, const std::string& name,
                                             int& error);

}  // namespace tandemark::fs
