#include "engine/sync/copy_pool.h"

#include <algorithm>

namespace tandemark {

size_t LocalCopiesAtOnce() { return std::max(2U, std::thread::hardware_concurrency()); }

CopyPool::CopyPool(size_t threads) {
  for (size_t index = 0; index < threads; ++index) threads_.emplace_back([this] { Work(); });
}

void CopyPool::Grow(size_t threads) {
  while (threads_.size() < threads) threads_.emplace_back([this] { Work(); });
}

CopyPool::~CopyPool() {
  {
    const std::lock_guard lock(mutex_);
    ending_ = true;
  }
  changed_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

std::future<fs::CopyResult> CopyPool::Start(std::function<fs::CopyResult()> copy) {
  std::packaged_task<fs::CopyResult()> task(std::move(copy));
  std::future<fs::CopyResult> result = task.get_future();
  {
    const std::lock_guard lock(mutex_);
    waiting_.push_back(std::move(task));
  }
  changed_.notify_one();
  return result;
}

void CopyPool::Work() {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [&] { return ending_ || !waiting_.empty(); });
    if (waiting_.empty()) return;
    std::packaged_task<fs::CopyResult()> task = std::move(waiting_.front());
    waiting_.pop_front();
    lock.unlock();
    task();
    lock.lock();
  }
}

}  // namespace tandemark
