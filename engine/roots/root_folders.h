#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "engine/fs/fs.h"
#include "engine/fs/login_questions.h"
#include "engine/sync/stop_flag.h"

namespace tandemark {

namespace sftp {
class FileSystem;
}

// The roots of a run as folders: a local path, or an "sftp://" address on a
// server reached once a run, its connections kept until the run ends. Asks
// `questions` for a host key or a secret only while logging in, and remarks
// to it on a server that takes fewer connections than wanted.
class RootFolders {
 public:
  // Once `stop` is set, every wait on a server ends at once.
  explicit RootFolders(fs::LoginQuestions& questions, const StopFlag* stop = nullptr);
  ~RootFolders();
  RootFolders(const RootFolders&) = delete;
  RootFolders& operator=(const RootFolders&) = delete;

  // The root's folder, every missing level made first when `create`;
  // invalid when it cannot be reached. A server that cannot be reached or
  // logged into raises its own message.
  fs::Folder Open(const std::string& root, bool create);  // throw SyncError

 private:
  fs::LoginQuestions& questions_;
  const StopFlag* stop_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<sftp::FileSystem>> servers_;  // by address
};

}  // namespace tandemark
