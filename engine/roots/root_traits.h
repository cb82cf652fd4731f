#pragma once

#include <optional>
#include <string>

namespace tandemark {

// Where the desktop's file manager finds a root.
struct DesktopLocation {
  std::string scheme;  // "file" or "sftp"
  std::string user;    // empty: as the login says
  std::string host;
  int port = 0;  // 0: the scheme's own
  std::string path;
};

// What a root's text tells of its file system before anything is opened.
// This and RootFolders are the only readers of a root's text; everything
// else asks them, or the folder that RootFolders opens.
struct RootTraits {
  // Looked at, listed and watched by its path on this machine. Otherwise it
  // is reached through a login, so whether it exists is told only once it
  // is opened, and changes there are found by checking at an interval.
  bool has_local_path = true;
  // Every look costs a round trip: more copies run at once, and folders
  // missing from the list are not counted.
  bool answers_by_round_trip = false;
  // Nullopt for an address that names no server.
  std::optional<DesktopLocation> location;
};

RootTraits TraitsOf(const std::string& root);

// A root as every path of a run and of the watcher is joined to it: the
// slashes that end it removed, so "/" becomes "" and "sftp://host/" becomes
// "sftp://host", which RootFolders opens as the server's top folder.
std::string JoiningRoot(std::string root);
// The folder that a root of JoiningRoot names, as it is opened: "" is "/"
// again, and "sftp://host" the server's top folder "sftp://host/".
std::string OpeningRoot(const std::string& joining_root);

}  // namespace tandemark
