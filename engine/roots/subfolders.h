#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/roots/root_folders.h"
#include "engine/sync/stop_flag.h"

namespace tandemark {

// The subfolder list's order: bytes compared with A to Z folded to lower
// case; names equal that way keep byte order.
bool FolderNameLess(std::string_view a, std::string_view b);

// root + "/" and the full path of every folder below it, in FolderNameLess
// order. Never enters links; leaves out names beginning with "." and, with
// `exclude_hidden`, hidden folders, with everything below them. A root that
// cannot be listed gives root + "/" alone. Once `stop` is set the walk ends
// early with a part of the folders, and so it does once it has found more
// than `limit`. An "sftp://" root is walked on its server, reached through
// `roots` (none: it is not walked), which raises RootUnavailable when the
// server cannot be reached or logged into.
std::vector<std::string> CollectSubFolders(const std::string& root, bool exclude_hidden,
                                           const StopFlag* stop = nullptr,
                                           RootFolders* roots = nullptr, size_t limit = SIZE_MAX);

// The names of CollectSubFolders relative to root: "/" for the root itself,
// "/docs" below it (the root's text cut off in front).
std::vector<std::string> RelativeSubFolders(const std::string& root, bool exclude_hidden,
                                            const StopFlag* stop = nullptr,
                                            RootFolders* roots = nullptr, size_t limit = SIZE_MAX);

}  // namespace tandemark
