#pragma once

#include <atomic>

namespace tandemark {

// Asks a run to end after the file at hand. Set from another thread or from a
// signal handler: a lock-free atomic is safe in both.
using StopFlag = std::atomic<bool>;
static_assert(StopFlag::is_always_lock_free);

}  // namespace tandemark
