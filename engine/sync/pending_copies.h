#pragma once

#include <deque>
#include <functional>
#include <future>
#include <set>
#include <string>

#include "engine/fs/fs.h"
#include "engine/sync/copy_pool.h"

namespace tandemark {

// The copies of new files that one folder pair has running on the run's
// CopyPool. Their results come back in the order the copies started, so that
// a pair tells them as a run of one file after another would; what a result
// means is the pair's to tell.
class PendingCopies {
 public:
  // Gets a finished copy's result; `run_ending` once an error or a stop ends
  // the run.
  using Tell = std::function<void(const fs::CopyResult& result, bool run_ending)>;

  // None: every copy is made in turn, and nothing starts here.
  explicit PendingCopies(CopyPool* pool) : pool_(pool) {}
  // Waits for the copies still running, as they use the pair's folders; only
  // a failure to tell their results leaves any here.
  ~PendingCopies();
  PendingCopies(const PendingCopies&) = delete;
  PendingCopies& operator=(const PendingCopies&) = delete;

  bool empty() const { return pending_.empty(); }

  // Twice as many as the pool has threads, so that one that ends a copy
  // finds the next waiting; the oldest is then finished before another starts.
  bool Full() const;

  // Whether a copy to `name` may run alongside these: none of them has a name
  // that a case-insensitive file system could take for the same. Names beyond
  // ASCII never run alongside, as their case rules differ between file
  // systems.
  bool MayStart(const std::string& name) const;

  // Runs `copy` on the pool; `tell` gets its result in its turn.
  void Start(const std::string& name, std::function<fs::CopyResult()> copy, Tell tell);

  // Waits for the oldest copy and tells its result.
  void FinishOldest(bool run_ending = false);  // throw SyncError
  // The same for each, oldest first.
  void FinishAll();  // throw SyncError
  // The same, each told that the run is ending.
  void FinishAllForEnd();

 private:
  struct Copy {
    std::string folded_name;
    std::future<fs::CopyResult> result;
    Tell tell;
  };

  CopyPool* const pool_;
  std::deque<Copy> pending_;         // oldest first
  std::set<std::string> in_flight_;  // their names, ASCII letters folded
};

}  // namespace tandemark
