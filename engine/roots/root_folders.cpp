#include "engine/roots/root_folders.h"

#include "engine/fs/sftp/sftp_address.h"
#include "engine/fs/sftp/sftp_connection.h"
#include "engine/fs/sftp/sftp_file_system.h"
#include "engine/roots/root_checks.h"

namespace tandemark {

class RootFolders::Questions : public sftp::Questions {
 public:
  explicit Questions(SyncUi& ui) : ui_(ui) {}

  bool AcceptUnknownHost(const std::string& host, const std::string& fingerprint) override {
    return ui_.AcceptUnknownHost(host, fingerprint);
  }
  std::optional<std::string> AskSecret(const std::string& prompt) override {
    return ui_.AskSecret(prompt);
  }
  void Remark(const std::string& text) override { ui_.Remark(text); }

 private:
  SyncUi& ui_;
};

RootFolders::RootFolders(SyncUi& ui, const StopFlag* stop)
    : questions_(std::make_unique<Questions>(ui)), stop_(stop) {}

RootFolders::~RootFolders() = default;

fs::Folder RootFolders::Open(const std::string& root, bool create) {
  const std::optional<sftp::Address> address = sftp::ParseAddress(root);
  if (!address) {
    const std::string path = root.empty() ? "/" : root;
    // A root that cannot be made shows as a root that cannot be opened.
    if (create) fs::CreateFolderPath(path);
    return fs::Folder::Open(path);
  }
  std::shared_ptr<sftp::FileSystem> server;
  {
    const std::lock_guard lock(mutex_);
    const std::string key =
        address->user + "@" + address->host + ":" + std::to_string(address->port);
    std::shared_ptr<sftp::FileSystem>& known = servers_[key];
    if (!known) {
      std::string failure;
      known = sftp::FileSystem::Connect(*address, questions_.get(), stop_, failure);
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
