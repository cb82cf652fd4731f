#pragma once

#include <string>

namespace tandemark::testing {

// A folder mounted onto another (mount --bind) until this goes or Unmount().
class BindMount {
 public:
  BindMount(const std::string& folder, const std::string& onto);
  ~BindMount();
  BindMount(const BindMount&) = delete;
  BindMount& operator=(const BindMount&) = delete;

  // Why the machine refused the mount; the caller skips with it. Empty while
  // mounted.
  const std::string& failure() const { return failure_; }
  void Unmount();

 private:
  std::string onto_;
  std::string failure_;
  bool mounted_ = false;
};

}  // namespace tandemark::testing
