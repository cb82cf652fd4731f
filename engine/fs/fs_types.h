#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// The plain values that pass through the file-system layer, whichever file
// system answers.
namespace tandemark::fs {

struct ListingEntry {
  std::string name;         // no path
  uint32_t attributes = 0;  // see attributes.h
  uint64_t size = 0;        // [bytes]
  int64_t modified_ns = 0;  // last-write time [ns since 1970-01-01 UTC]
  bool is_link = false;     // a symbolic link (to a file or a folder)
  // Why the entry may not be used, as a failed line tells it: its file
  // system (a server) named it with what cannot be a file name, or left out
  // what a decision needs. Empty for every usable entry.
  std::string refusal;
};

// What a listing does with hidden entries.
enum class HiddenEntries {
  kLeftOut,   // not listed
  kMarked,    // listed with the hidden bit
  kUnmarked,  // listed without it, for a caller that never looks: the
              // folder's ".hidden" file is not read
};

// The size and modification time a decision or a copy was made on.
struct FileState {
  int64_t modified_ns = 0;  // [ns since 1970-01-01 UTC]
  uint64_t size = 0;        // [bytes]

  bool operator==(const FileState&) const = default;
};

// What holds a taken target path: the entry of the file there (through a
// link), or why it may never be replaced (a folder, a FIFO, socket or
// device). Neither for a link that leads to no file: a copy replaces it.
struct TakenTarget {
  std::optional<ListingEntry> file;
  std::string refusal;  // empty unless refused
};

struct CopyResult {
  bool ok = false;
  std::string reason;  // the system's text for the failure; empty on success
  // CopyNewFile only: the name was taken when the copy came to take it, and
  // nothing was written there.
  bool target_taken = false;
  // The transfer was abandoned at the caller's request (a stop): nothing was
  // written, and the copy is no failure.
  bool abandoned = false;
  FileState copied;  // the source's state that was copied, on success
  // On success: why the copy, in place already, could not be given the
  // source's time (the system's text); empty when it was.
  std::string time_not_kept;
};

// Failures that no errno value names, passed where errno values are and
// told by FailureText(): a server that leaves out what a copy needs.
inline constexpr int kSizeNotTold = 0x10000;
inline constexpr int kTimeNotTold = 0x10001;
inline constexpr int kNotRenamed = 0x10002;

// The text of an errno value or of one of the failures above.
std::string FailureText(int error);

// Called between chunks of a copy with the bytes moved so far; false
// abandons the copy.
using ChunkWatch = std::function<bool(uint64_t done)>;

}  // namespace tandemark::fs
