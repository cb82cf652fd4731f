#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "engine/fs/sftp/sftp_session.h"

namespace tandemark::sftp {

// A folder to list, by its path on the server, and the levels on the way to
// it (their paths, outermost first, the last the folder's own) that must
// each be a folder and not a link; none for a folder named by the user.
struct FolderRequest {
  std::vector<std::string> levels;
  std::string path;
};

struct FolderReply {
  // 0, or why the folder was not reached: the system's error of a level,
  // ELOOP for a link on the way, ENOTDIR for a file.
  int error = 0;
  // In the server's order, a link's attributes those of what it leads to
  // (none when it leads nowhere); none when the folder could not be read.
  std::vector<Entry> entries;
  std::vector<bool> is_link;  // for each entry
  // The names the folder's ".hidden" file lists, when asked for.
  std::unordered_set<std::string> hidden_names;
};

// Lists every folder with the requests of all of them in flight together:
// a handful of round trips, however many folders.
std::vector<FolderReply> ListFolders(Session& session, const std::vector<FolderRequest>& folders,
                                     bool with_hidden_names);

// The names a ".hidden" file opened as `handle` lists; the handle is closed.
std::unordered_set<std::string> HiddenNamesOf(Session& session, const Handle& handle);

}  // namespace tandemark::sftp
