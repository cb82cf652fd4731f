/*
 * Looks up a local path afresh for its modification time and size.
 */
#include "engine/sync/written_paths.h"

#include "engine/fs/fs.h"
#include "engine/roots/root_traits.h"
#include "engine/sync/sync_error.h"

namespace tandemark {

std::optional<fs::FileState> FileStateAt(const std::string& path) {
  if (!TraitsOf(path).has_local_path) return std::nullopt;
  try {
    const fs::ListingEntry entry = fs::LookUp(path);
    return fs::FileState{entry.modified_ns, entry.size};
  } catch (const SyncError&) {
    // A SyncError let through here would keep WrittenPaths::AddOutcomeLine from passing its line
    // on.
    return std::nullopt;
  }
}

}  // namespace tandemark
