#include "engine/roots/root_traits.h"

#include "engine/fs/sftp/sftp_address.h"

namespace tandemark {

RootTraits TraitsOf(const std::string& root) {
  if (!sftp::IsRemoteRoot(root)) {
    RootTraits traits;
    traits.location.emplace().scheme = "file";
    traits.location->path = root;
    return traits;
  }
  RootTraits traits;
  traits.has_local_path = false;
  traits.answers_by_round_trip = true;
  if (const std::optional<sftp::Address> address = sftp::ParseAddress(root)) {
    DesktopLocation& location = traits.location.emplace();
    location.scheme = "sftp";
    location.user = address->user;
    location.host = address->host;
    location.port = address->port;
    location.path = address->path;
  }
  return traits;
}

std::string JoiningRoot(std::string root) {
  const size_t keep = sftp::IsRemoteRoot(root) ? sftp::kScheme.size() : 0;
  while (root.size() > keep && root.ends_with('/')) root.pop_back();
  return root;
}

std::string OpeningRoot(const std::string& joining_root) {
  if (joining_root.empty()) return "/";
  const bool top_folder = sftp::IsRemoteRoot(joining_root) &&
                          joining_root.find('/', sftp::kScheme.size()) == std::string::npos;
  return top_folder ? joining_root + "/" : joining_root;
}

}  // namespace tandemark
