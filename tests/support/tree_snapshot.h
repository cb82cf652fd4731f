#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tandemark::testing {

// Every entry below a folder, by relative path ("x/y", folders without a
// trailing "/"), described by its kind, permission bits and modification time,
// plus the content of a file or the text of a link. Links are not followed.
using TreeSnapshot = std::map<std::string, std::string>;

// Walks by file descriptor, so entries whose paths exceed PATH_MAX are seen
// too; a folder that cannot be opened shows as itself, without entries.
// Folders named in `skip` (relative paths) are neither described nor entered.
TreeSnapshot SnapshotTree(const std::string& root, const std::set<std::string>& skip = {});

// The relative paths alone, walked as SnapshotTree walks: cheap enough for
// folders of many thousand files.
std::vector<std::string> ListTree(const std::string& root);

// Leaves out `relative` and everything below it.
void DropSubtree(TreeSnapshot& snapshot, const std::string& relative);

// The content of a regular file, reached one component at a time beyond
// PATH_MAX, so any path length works; nothing when the path is missing, is not a regular file
// or ends in a link.
std::optional<std::string> ReadFileAt(const std::string& path);

// Removes a folder tree however deep, giving folders back their permissions
// first.
void RemoveTree(const std::string& path);

// Creates `relative` below the existing folder `base` one component at a
// time (mkdirat), so the result may lie deeper than PATH_MAX allows a path to
// name.
void MakeFoldersAt(const std::string& base, const std::string& relative);

// Writes a file at `base` + "/" + `relative` through openat, for paths beyond
// PATH_MAX; the folders must exist.
void WriteFileAt(const std::string& base, const std::string& relative, const std::string& content);

}  // namespace tandemark::testing
