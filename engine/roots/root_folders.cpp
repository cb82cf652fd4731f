#include "engine/roots/root_folders.h"

#include "engine/fs/sftp/sftp_address.h"
#include "engine/fs/sftp/sftp_connection.h"
#include "engine/fs/sftp/sftp_file_system.h"
#include "engine/roots/root_checks.h"
#include "engine/roots/root_traits.h"

namespace tandemark {

RootFolders::RootFolders(fs::LoginQuestions& questions, const StopFlag* stop)
    : questions_(questions), stop_(stop) {}

RootFolders::~RootFolders() = default;

fs::Folder RootFolders::Open(const std::string& root, bool create) {
  const std::string opening = OpeningRoot(root);
  const std::optional<sftp::Address> address = sftp::ParseAddress(opening);
  if (!address) {
    // A root that cannot be made shows as a root that cannot be opened.
    if (create) fs::CreateFolderPath(opening);
    return fs::Folder::Open(opening);
  }
  std::shared_ptr<sftp::FileSystem> server;
  {
    const std::lock_guard lock(mutex_);
    const std::string key =
        address->user + "@" + address->host + ":" + std::to_string(address->port);
    std::shared_ptr<sftp::FileSystem>& known = servers_[key];
    if (!known) {
      std::string failure;
      known = sftp::FileSystem::Connect(*address, &questions_, stop_, failure);
      if (!known) {
        servers_.erase(key);
        throw RootUnavailable(failure);
      }
    }
    server = known;
  }
  fs::Folder folder = server->OpenFolder(address->path, create, root);
  // A server that broke the connection while the root was looked for is no
  // root that is missing.
  if (std::string lost = server->Lost(); !lost.empty()) throw RootUnavailable(lost);
  return folder;
}

}  // namespace tandemark
