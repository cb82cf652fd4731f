#include "ui/folder_listing.h"

#include <QTimer>
#include <algorithm>

#include "engine/subfolders.h"

namespace tandemark {
namespace {

// Few enough entries that adding them keeps a turn of the event loop short.
constexpr size_t kSliceSize = 2000;

}  // namespace

FolderListing::FolderListing(std::string root, bool exclude_hidden, QObject* parent)
    : QObject(parent) {
  worker_ = std::thread([this, root = std::move(root), exclude_hidden] {
    names_ = RelativeSubFolders(root, exclude_hidden, &stop_);
    listed_.Post();
  });
}

FolderListing::~FolderListing() {
  stop_ = true;
  if (worker_.joinable()) worker_.join();
}

void FolderListing::HandOutSlice() {
  const size_t end = std::min(names_.size(), handed_out_ + kSliceSize);
  const std::vector<std::string> names(names_.begin() + static_cast<std::ptrdiff_t>(handed_out_),
                                       names_.begin() + static_cast<std::ptrdiff_t>(end));
  handed_out_ = end;
  emit slice(names);
  if (handed_out_ < names_.size()) {
    QTimer::singleShot(0, this, &FolderListing::HandOutSlice);
  } else {
    emit finished();
  }
}

}  // namespace tandemark
