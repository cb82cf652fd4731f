#pragma once

#include <stdexcept>

namespace tandemark {

// An error that ends the run (or the handler) that raised it. what() is the
// exact text the user sees; whoever started the run catches and shows it.
class SyncError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace tandemark
