#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "engine/sync/run_options.h"
#include "engine/sync/stop_flag.h"

namespace tandemark {

// Beyond this many the folders are not counted: a run in a large tree stops
// walking it early.
inline constexpr size_t kUnlistedCap = 99;

// How many folders below `root_a` (the root itself not counted) the
// subfolder list `listed` lacks, as filling the list now would find them; a
// count of `cap` + 1 stands for "more than `cap`". The walk ends once that
// much is certain, so it reads at most about as many folders as the list
// holds, plus `cap`. An "sftp://" root is not walked: 0. Nullopt once `stop`
// is set.
std::optional<size_t> CountUnlistedFolders(const std::string& root_a, bool exclude_hidden,
                                           const std::vector<FolderEntry>& listed, size_t cap,
                                           const StopFlag* stop);

// What the user is told of `count` unlisted folders, counted with
// kUnlistedCap; empty for none. Short enough for the status line's second
// line.
std::string UnlistedFoldersNote(size_t count);

}  // namespace tandemark
