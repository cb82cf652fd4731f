#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The file-system layer: everything the engine does to files and folders goes
// through here, so a port replaces this file's implementation alone.
namespace tandemark::fs {

struct ListingEntry {
  std::string name;         // no path
  uint32_t attributes = 0;  // see attributes.h
  uint64_t size = 0;        // [bytes]
  int64_t modified_ns = 0;  // last-write time [ns since 1970-01-01 UTC]
  bool is_link = false;     // a symbolic link (to a file or a folder)
};

// Every entry of `folder` in directory order, files and folders alike, except
// "." and "..". Links to folders count as folders (never entered); links to
// files as their file; dangling links, FIFOs, sockets and devices are left
// out. Hidden entries are left out unless `include_hidden`. The archive bit
// is read only when `with_archive_flag` (one extended-attribute read a file).
// A missing or unreadable folder yields no entries.
std::vector<ListingEntry> ListFolder(const std::string& folder, bool include_hidden,
                                     bool with_archive_flag);

// What ListFolder does with hidden entries.
enum class HiddenEntries {
  kLeftOut,   // not listed
  kMarked,    // listed with the hidden bit
  kUnmarked,  // listed without it, for a caller that never looks: the
              // folder's ".hidden" file is not read
};

std::vector<ListingEntry> ListFolder(const std::string& folder, HiddenEntries hidden_entries,
                                     bool with_archive_flag);

// The names of the folders directly in `folder`, in directory order: real
// folders only, not links to them; hidden ones left out unless
// `include_hidden`. Files are not looked at, so on folders full of files this
// costs a fraction of ListFolder. A missing or unreadable folder yields none.
std::vector<std::string> ListFolderNames(const std::string& folder, bool include_hidden);

// The listing entry of one path (archive bit included).
ListingEntry LookUp(const std::string& path);  // throw SyncError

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
// Read-only maps to the write permissions, archive to the stored stamp;
// hidden, system and folder cannot be changed. False on failure.
bool SetAttributes(const std::string& path, uint32_t attributes);

struct CopyResult {
  bool ok = false;
  std::string reason;  // the system's text for the failure; empty on success
};

// Moves `length` bytes from the start of in_fd to out_fd; 0 or an errno
// value. The one seam where tests inject faults into copying.
using TransferFn = std::function<int(int in_fd, int out_fd, uint64_t length)>;
int TransferData(int in_fd, int out_fd, uint64_t length);

// Copies content, permission bits and modification time through a temporary
// file in the target folder that replaces the target only when complete.
// A read-only target is not replaced ("read-only"); a source that changes
// while it is copied gives no copy ("source changed during copy").
CopyResult CopyFile(const std::string& source, const std::string& target,
                    const TransferFn& transfer = TransferData);

// CopyFile for a target name that a listing has just found free: the copy
// takes the name only while it is still free, and whatever took it since is
// refused or replaced as CopyFile would.
CopyResult CopyNewFile(const std::string& source, const std::string& target,
                       const TransferFn& transfer = TransferData);

// The short form of an existing path (on Linux the path itself); empty when
// the path does not exist.
std::string ShortPath(const std::string& path);

// The checks below look at the path itself, not through a link there, since
// a copy replaces such a link rather than writing through it.

// Gives `folder` the permission bits of `model` (links followed for both).
// False on failure.
bool GiveFolderModeOf(const std::string& model, const std::string& folder);

// The owner's write permission is missing. A link is never read-only.
bool IsReadOnly(const std::string& path);

// Something, a dangling link included, occupies the path.
bool PathTaken(const std::string& path);

}  // namespace tandemark::fs
