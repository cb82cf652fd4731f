#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/fs/fs.h"

namespace tandemark {

// Copies on a local disk that gain from running at once: one a core.
size_t LocalCopiesAtOnce();

// Threads that copy files alongside the run's own: on a local disk the
// kernel's share of a small file's copy then runs on every core, and on a
// network folder several round trips are in flight at once.
class CopyPool {
 public:
  explicit CopyPool(size_t threads);
  ~CopyPool();
  CopyPool(const CopyPool&) = delete;
  CopyPool& operator=(const CopyPool&) = delete;

  size_t size() const { return threads_.size(); }
  // Adds threads up to `threads`; from the thread that made the pool.
  void Grow(size_t threads);
  std::future<fs::CopyResult> Start(std::function<fs::CopyResult()> copy);

 private:
  void Work();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::packaged_task<fs::CopyResult()>> waiting_;
  bool ending_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace tandemark
