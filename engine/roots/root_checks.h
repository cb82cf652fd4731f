#pragma once

#include <optional>
#include <string>

#include "engine/roots/root_folders.h"
#include "engine/sync/run_options.h"
#include "engine/sync/sync_error.h"

namespace tandemark {

// A root that a run cannot use, found before anything was read or written;
// what() is the exact text. Whoever shows run errors may show this one where
// the user looks without asking for a click.
class RootUnavailable : public SyncError {
 public:
  using SyncError::SyncError;
};

// The system's drive table, unless the environment names others for tests:
// TANDEMARK_FSTAB (an fstab-format file) and TANDEMARK_MEDIA_ROOTS (folders
// in which desktops make <user>/<drive>, colon-separated).
DriveTable DriveTableOfEnvironment();

// Why the run of `options` must not start, as the user reads it: a root on a
// drive that is not mounted ("Drive not mounted: <root>"), or a root the run
// reads from that does not exist ("Root A not found: <root>"), or a root it
// writes into on a drive whose driver damages folders ("Drive not supported:
// <root> (<why>)"); nothing when it may start. A root's drive is looked for
// where opening the root leads: made absolute, links followed, "." and ".."
// resolved.
std::optional<std::string> RootProblem(const RunOptions& options);

// The same for the "sftp://" roots, whose servers are reached for it (once
// a run, through `roots`): a root the run reads from that does not exist
// there, or a server that cannot be reached or logged into.
void CheckRemoteRoots(const RunOptions& options, RootFolders& roots);  // throw RootUnavailable

}  // namespace tandemark
