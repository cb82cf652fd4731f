#pragma once

#include <QObject>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include "engine/stop_flag.h"
#include "ui/thread_wake.h"

namespace tandemark {

// The subfolder list's names for a root, collected on a thread of their own
// and handed to the window in slices, one per turn of its event loop, so
// that a tree of many thousand folders leaves the window responsive.
class FolderListing : public QObject {
  Q_OBJECT

 public:
  FolderListing(std::string root, bool exclude_hidden, QObject* parent = nullptr);
  // Abandons a walk still under way and waits for it to end; no more
  // slices come.
  ~FolderListing() override;
  FolderListing(const FolderListing&) = delete;
  FolderListing& operator=(const FolderListing&) = delete;

 signals:
  // On the window's thread: the next names in list order.
  void slice(const std::vector<std::string>& names);
  // After the last slice.
  void finished();

 private:
  void HandOutSlice();

  StopFlag stop_{false};
  std::vector<std::string> names_;  // the worker's until it has ended
  size_t handed_out_ = 0;
  ThreadWake listed_{[this] {
    worker_.join();
    HandOutSlice();
  }};
  std::thread worker_;
};

}  // namespace tandemark
