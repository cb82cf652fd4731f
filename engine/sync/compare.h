#pragma once

#include <cstdint>
#include <string>

#include "engine/fs/fs.h"

namespace tandemark {

// The look-up of one path; a missing or inaccessible path raises
// "System Error.  Code: %d.\r\n%s" with errno and its text.
fs::ListingEntry FindOrRaise(const std::string& path);  // throw SyncError

// Full 64-bit sizes.
bool SameSize(const std::string& source, const std::string& target);  // throw SyncError

// Sizes first, then the bytes through a fixed buffer, stopping at the first
// difference. A file that cannot be opened raises
// "Cannot open file \"<path>\". <reason>".
bool SameContent(const std::string& source, const std::string& target);  // throw SyncError
// The same for files named in open folders.
bool SameContent(const fs::Folder& source_folder, const std::string& source_name,
                 const fs::Folder& target_folder,
                 const std::string& target_name);  // throw SyncError

// [ns since 1970-01-01 UTC]
int64_t ModifiedTimeOf(const std::string& path);  // throw SyncError

// 0 when a and b [ns] differ by less than one millisecond or by less than
// `resolution` [ns], the coarser step in which the two files' file systems
// store times; else +1 when a is later, -1 when earlier.
int CompareModified(int64_t a, int64_t b, int64_t resolution = 0);

}  // namespace tandemark
