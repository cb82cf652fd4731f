#include "engine/sync/sync_run.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/roots/root_checks.h"
#include "engine/roots/root_traits.h"
#include "engine/sync/file_selection.h"
#include "engine/sync/listings_ahead.h"
#include "engine/sync/sync_error.h"

namespace tandemark {
namespace {

// The source folder of a pair when it holds a file to copy: a target folder
// missing for it is then made ahead. Sources are read again for this, so
// only where that costs little beside a round trip.
ListingsAhead::MadeAheadFrom FoldersWithFilesToCopy(const fs::Folder& from_root,
                                                    const RunOptions& options) {
  return [from_root, &folders = options.folders,
          selection = std::make_shared<const FileSelection>(options),
          hidden_entries = SourceHiddenEntries(options),
          with_archive_flag =
              SourceArchiveFlag(options)](size_t index) -> std::optional<fs::Folder> {
    fs::Folder source = from_root.Below(folders[index].name);
    if (!selection->HoldsFileToCopy(fs::ListFolder(source, hidden_entries, with_archive_flag))) {
      return std::nullopt;
    }
    return source;
  };
}

// Every ticked entry whose folder exists below `from`, synchronised into `to`.
// Each root is opened once; the folders below are reached without following
// a link, so a ticked entry that is a link is passed over like a missing one.
// Where the folders on either side are round trips away, they are listed
// ahead.
void PassFolders(const std::string& from, const std::string& to, const fs::Folder& from_root,
                 TargetRoot& to_root, SyncContext& context) {
  const std::vector<FolderEntry>& folders = context.options.folders;
  std::optional<ListingsAhead> sources;
  if (std::count_if(folders.begin(), folders.end(),
                    [](const FolderEntry& entry) { return entry.ticked; }) > 1) {
    const bool source_by_round_trip = fs::AnswersByRoundTrip(from_root);
    to_root.ListAhead(folders, context.options.dry_run || source_by_round_trip
                                   ? nullptr
                                   : FoldersWithFilesToCopy(from_root, context.options));
    if (source_by_round_trip) {
      sources.emplace([from_root](bool /*create*/) { return from_root; }, folders,
                      SourceHiddenEntries(context.options), SourceArchiveFlag(context.options));
    }
  }
  for (size_t index = 0; index < folders.size(); ++index) {
    if (context.Stopping()) return;
    const FolderEntry& entry = folders[index];
    if (!entry.ticked) continue;
    to_root.Turn(index);
    std::optional<fs::ListedFolder> listed;
    if (sources) {
      sources->Reached(index);
      listed = sources->Take(index);
    }
    const fs::Folder source = listed ? listed->folder : from_root.Below(entry.name);
    if (std::optional<std::string> lost = from_root.access().Lost()) throw SyncError(*lost);
    if (!source.valid()) continue;
    std::optional<std::vector<fs::ListingEntry>> entries;
    if (listed) entries = std::move(listed->entries);
    SyncFolder(source, std::move(entries), from + entry.name, to_root, entry.name, to + entry.name,
               context);
  }
}

// Every ticked entry whose folder exists below `from`, synchronised into `to`.
// Each root is opened once; the folders below are reached without following
// a link, so a ticked entry that is a link is passed over like a missing one.
// Where the folders on either side are round trips away, they are listed
// ahead.
void Pass(const std::string& from, const std::string& to, SyncContext& context) {
  const fs::Folder from_root = context.roots.Open(from, false);
  if (!from_root.valid()) return;
  TargetRoot to_root(to, context.roots);
  try {
    PassFolders(from, to, from_root, to_root, context);
    FinishEarlierPairs(context);
  } catch (...) {
    FinishEarlierPairsForEnd(context);
    throw;
  }
}

}  // namespace

bool RootsAllowRun(const std::string& root_a, const std::string& root_b) {
  return !root_a.empty() && !root_b.empty() && root_a != root_b;
}

std::string StatusLine(TimePoint time, const RunTally& tally, const std::string& label) {
  std::string line = "       " + label + ": " + FormatLocalDateTime(time) +
                     " Files: " + std::to_string(tally.files_viewed) + "/" +
                     std::to_string(tally.actions) + " ";
  if (tally.failed > 0) line += "Failed: " + std::to_string(tally.failed) + " ";
  if (tally.stopped) line += "Stopped ";
  return line;
}

std::optional<RunResult> RunSync(const RunOptions& options, SyncUi& ui, const Clock& now,
                                 const fs::TransferFn& transfer, const StopFlag* stop) {
  if (!RootsAllowRun(options.root_a, options.root_b)) return std::nullopt;
  if (std::optional<std::string> problem = RootProblem(options)) throw RootUnavailable(*problem);
  RunResult result;
  SyncContext context{.options = options,
                      .ui = ui,
                      .now = now,
                      .tally = result.tally,
                      .transfer = transfer,
                      .stop = stop};
  CheckRemoteRoots(options, context.roots);
  std::optional<CopyPool> copy_pool;
  if (options.copies_at_once > 1 && !options.dry_run) {
    const bool with_a_server = TraitsOf(options.root_a).answers_by_round_trip ||
                               TraitsOf(options.root_b).answers_by_round_trip;
    context.round_trip_copies = with_a_server
                                    ? std::max(options.copies_at_once, kCopiesAtOnceWithAServer)
                                    : options.copies_at_once;
    // On a local disk the kernel's work is the copy: more copies at once than
    // cores only wait on each other (measured on 2 cores: 2 beat 4 and 8).
    context.copy_pool = &copy_pool.emplace(std::min(options.copies_at_once, LocalCopiesAtOnce()));
  }
  const std::string a = JoiningRoot(options.root_a);
  const std::string b = JoiningRoot(options.root_b);
  if (options.direction == Direction::kAToB || options.direction == Direction::kBoth) {
    Pass(a, b, context);
  }
  if (options.direction == Direction::kBToA || options.direction == Direction::kBoth) {
    Pass(b, a, context);
  }
  result.tally.stopped = context.Stopping();
  result.finished_at = now();
  result.status_line = StatusLine(result.finished_at, result.tally);
  return result;
}

fs::TransferFn StoppableTransfer(const StopFlag& stop, SyncUi& ui) {
  return [&stop, &ui](fs::ReadableFile& in, fs::TemporaryFile& out, uint64_t length) {
    return fs::TransferDataWatched(in, out, length, [&](uint64_t done) {
      ui.CopyProgress(done, length);
      return !stop.load(std::memory_order_relaxed);
    });
  };
}

}  // namespace tandemark
