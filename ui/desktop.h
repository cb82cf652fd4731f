#pragma once

#include <string>

namespace tandemark {

// Hands a file or folder to the desktop: a file opens in its associated
// program, a folder in the file manager. Failures are not reported.
class Desktop {
 public:
  virtual ~Desktop() = default;
  virtual void Open(const std::string& path) = 0;
};

// Through QDesktopServices with a file URL, never a shell command line.
class SystemDesktop : public Desktop {
 public:
  void Open(const std::string& path) override;
};

}  // namespace tandemark
