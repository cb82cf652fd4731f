#pragma once

#include <QObject>
#include <QString>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/run_thread.h"

namespace tandemark {

// The subfolder list's names for a root, collected on a thread of their own
// and handed to the window in slices, one per turn of its event loop, so
// that a tree of many thousand folders leaves the window responsive. A
// remote root is walked on its server; logging in there asks through `view`.
class FolderListing : public QObject {
  Q_OBJECT

 public:
  FolderListing(std::string root, bool exclude_hidden, RunView& view, QObject* parent = nullptr);
  // Abandons a walk still under way and waits for it to end; no more
  // slices come.
  ~FolderListing() override;
  FolderListing(const FolderListing&) = delete;
  FolderListing& operator=(const FolderListing&) = delete;

  // No question of the walk is asked from now on, and it ends soon.
  void Abandon() { walk_->Abandon(); }

 signals:
  // On the window's thread, before the slices: the root's server could not
  // be reached or logged into, in the engine's words. The root entry alone
  // follows, as for any root that cannot be listed.
  void failed(const QString& message);
  // On the window's thread: the next names in list order.
  void slice(const std::vector<std::string>& names);
  // After the last slice.
  void finished();

 private:
  void Walked();
  void HandOutSlice();

  std::vector<std::string> names_;      // the walk's until it has ended
  std::optional<std::string> failure_;  // the walk's until it has ended
  size_t handed_out_ = 0;
  // Last, so that the walk has ended before what it fills goes.
  std::unique_ptr<RunThread> walk_;
};

}  // namespace tandemark
