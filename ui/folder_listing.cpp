/*
 * Walks a root's subfolders in a RunThread job, then passes the names on in slices. The job fills
 * names_ and failure_, which Walked and HandOutSlice read once the walk has finished. HandOutSlice
 * queues itself again until handed_out_ reaches the end.
 */
#include "ui/folder_listing.h"

#include <QTimer>
#include <algorithm>

#include "engine/roots/root_folders.h"
#include "engine/roots/subfolders.h"
#include "engine/sync/sync_error.h"

namespace tandemark {
namespace {

// Few enough entries that adding them keeps a turn of the event loop short.
constexpr size_t kSliceSize = 2000;

// The only entry of a root that cannot be listed.
constexpr char kRootEntry[] = "/";

}  // namespace

FolderListing::FolderListing(std::string root, bool exclude_hidden, RunView& view, QObject* parent)
    : QObject(parent) {
  auto job = [this, root = std::move(root), exclude_hidden](SyncUi& ui, const StopFlag& stop) {
    try {
      RootFolders roots(ui);
      names_ = RelativeSubFolders(root, exclude_hidden, &stop, &roots);
    } catch (const SyncError& error) {
      failure_ = error.what();
      names_ = {kRootEntry};
    }
  };
  walk_ = std::make_unique<RunThread>(view, std::move(job));
  connect(walk_.get(), &RunThread::finished, this, &FolderListing::Walked);
}

FolderListing::~FolderListing() = default;

void FolderListing::Walked() {
  if (failure_) emit failed(QString::fromStdString(*failure_));
  HandOutSlice();
}

void FolderListing::HandOutSlice() {
  // 4500 names go out as 2000, 2000 and 500. An empty list still gives one empty slice before
  // finished.
  const size_t end = std::min(names_.size(), handed_out_ + kSliceSize);
  const std::vector<std::string> names(names_.begin() + static_cast<std::ptrdiff_t>(handed_out_),
                                       names_.begin() + static_cast<std::ptrdiff_t>(end));
  handed_out_ = end;
  emit slice(names);
  if (handed_out_ < names_.size()) {
    // A zero timer lets the event loop run between slices; with this as its context, the call is
    // dropped if the listing is destroyed first.
    QTimer::singleShot(0, this, &FolderListing::HandOutSlice);
  } else {
    emit finished();
  }
}

}  // namespace tandemark
