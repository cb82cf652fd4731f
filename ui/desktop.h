#pragma once

#include <QUrl>
#include <string>

namespace tandemark {

// Hands a file or folder to the desktop: a file opens in its associated
// program, a folder in the file manager, a remote root's folder in the
// handler of its "sftp" URLs. False when the desktop has nothing to hand it
// to; a handler's own failure goes unseen.
class Desktop {
 public:
  virtual ~Desktop() = default;
  virtual bool Open(const std::string& path) = 0;
};

// The URL the desktop gets for `path`: a file URL for a local path, an
// "sftp" URL for a folder below a remote root, invalid for an address that
// does not parse.
QUrl DesktopUrl(const std::string& path);

// Through QDesktopServices with a URL, never a shell command line.
class SystemDesktop : public Desktop {
 public:
  bool Open(const std::string& path) override;
};

}  // namespace tandemark
