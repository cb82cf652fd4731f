#pragma once

#include <optional>
#include <string>
#include <string_view>

// Where a remote root lives: "sftp://[user@]host[:port]/path".
namespace tandemark::sftp {

inline constexpr std::string_view kScheme = "sftp://";

struct Address {
  std::string user;  // empty: as ~/.ssh/config or the login says
  std::string host;  // a name, an alias of ~/.ssh/config, or an address
  int port = 0;      // 0: as ~/.ssh/config says, else 22
  // Absolute on the server, or "~" / "~/..." for the login's home.
  std::string path;
};

// The address of a root, percent-escapes decoded; "/~" and "/~/x" become "~"
// and "~/x". Nullopt for anything that is not a whole sftp address.
std::optional<Address> ParseAddress(const std::string& root);

bool IsRemoteRoot(const std::string& root);

}  // namespace tandemark::sftp
