#include "engine/fs/sftp/sftp_listing.h"

#include <cerrno>
#include <deque>
#include <map>
#include <optional>
#include <tuple>

#include "engine/fs/fs.h"
#include "engine/fs/join_path.h"
#include "engine/fs/sftp/sftp_transfer.h"

namespace tandemark::sftp {
namespace {

// Reads sent together for each folder.
constexpr int kFolderReads = 2;
// A ".hidden" file longer than this is no list of names a user keeps.
constexpr uint64_t kMostHiddenList = 1 << 20;  // [bytes]

// 0 when every level is a folder.
int LevelsError(Session& session, const std::map<std::string, RequestId>& requests,
                std::map<std::string, std::optional<int>>& errors, const FolderRequest& folder) {
  for (const std::string& level : folder.levels) {
    std::optional<int>& error = errors[level];
    if (!error) {
      Attributes own;
      error = LevelError(session.WaitAttributes(requests.at(level), own), own);
    }
    if (*error != 0) return *error;
  }
  return 0;
}

// The entries of one folder's listing, each name held once: by its place in
// the listing, which only grows while it is read.
class NamesListed {
 public:
  explicit NamesListed(const std::vector<Entry>& entries)
      : places_(0, NameHash{&entries}, SameName{&entries}) {}
  // False when the entry at `place` repeats an earlier name.
  bool Add(size_t place) { return places_.insert(place).second; }
  void Clear() { places_.clear(); }

 private:
  struct NameHash {
    const std::vector<Entry>* entries;
    size_t operator()(size_t place) const {
      return std::hash<std::string>{}((*entries)[place].name);
    }
  };
  struct SameName {
    const std::vector<Entry>* entries;
    bool operator()(size_t a, size_t b) const { return (*entries)[a].name == (*entries)[b].name; }
  };
  std::unordered_set<size_t, NameHash, SameName> places_;
};

}  // namespace

std::unordered_set<std::string> HiddenNamesOf(Session& session, const Handle& handle) {
  Attributes attributes;
  std::string text;
  if (session.FStat(handle, attributes) == 0 && attributes.Is(Attributes::kFile) &&
      attributes.size <= kMostHiddenList) {
    FileReader reader(session, handle, 0, attributes.size);
    std::string chunk;
    while (reader.Next(chunk) == 0 && !chunk.empty()) text += chunk;
  }
  session.Close(handle);
  return fs::HiddenListNames(text);
}

std::vector<FolderReply> ListFolders(Session& session, const std::vector<FolderRequest>& folders,
                                     bool with_hidden_names) {
  const size_t count = folders.size();
  std::vector<FolderReply> replies(count);
  // Each level once, however many folders lie below it; the server answers
  // in order, so the levels' answers come before the folders' own.
  std::map<std::string, RequestId> level_requests;
  std::vector<RequestId> opens(count);
  std::vector<std::optional<RequestId>> hidden_opens(count);
  for (size_t index = 0; index < count; ++index) {
    for (const std::string& level : folders[index].levels) {
      if (!level_requests.contains(level)) level_requests[level] = session.SendLStat(level);
    }
    opens[index] = session.SendOpenFolder(folders[index].path);
    if (with_hidden_names) {
      hidden_opens[index] = session.SendOpenRead(JoinPath(folders[index].path, ".hidden"));
    }
  }
  std::map<std::string, std::optional<int>> level_errors;
  std::vector<std::optional<Handle>> handles(count);
  std::vector<RequestId> closes;
  for (size_t index = 0; index < count; ++index) {
    replies[index].error = LevelsError(session, level_requests, level_errors, folders[index]);
    Handle handle;
    if (session.WaitHandle(opens[index], handle) == 0) {
      // A folder reached through a link is read as not reached.
      if (replies[index].error == 0) {
        handles[index] = std::move(handle);
      } else {
        closes.push_back(session.SendClose(handle));
      }
    }
  }
  for (const auto& [level, request] : level_requests) {
    if (!level_errors.contains(level)) session.Discard(request);
  }
  // The reads of all folders in flight together; each folder's answers come
  // in order, each with its next entries, and a folder ends at its first
  // answer without entries.
  std::deque<std::pair<size_t, RequestId>> reads;
  std::vector<int> read_errors(count, 0);
  std::vector<int> reading(count, 0);  // each folder's reads in flight
  // A name listed twice is a server that reads the folder again and again:
  // its listing would never end.
  std::vector<NamesListed> names_seen;
  names_seen.reserve(count);
  for (size_t index = 0; index < count; ++index) names_seen.emplace_back(replies[index].entries);
  for (size_t index = 0; index < count; ++index) {
    if (!handles[index]) continue;
    for (int i = 0; i < kFolderReads; ++i) {
      reads.emplace_back(index, session.SendReadFolder(*handles[index]));
    }
    reading[index] = kFolderReads;
  }
  while (!reads.empty()) {
    const auto [index, read] = reads.front();
    reads.pop_front();
    if (read_errors[index] != 0) {
      session.Discard(read);
      continue;
    }
    std::vector<Entry>& entries = replies[index].entries;
    const size_t known = entries.size();
    read_errors[index] = session.WaitEntries(read, entries);
    for (size_t at = known; at < entries.size() && read_errors[index] == 0; ++at) {
      if (!names_seen[index].Add(at)) {
        read_errors[index] = session.RefuseReply();
      }
    }
    --reading[index];
    if (read_errors[index] == 0) {
      // The next reads once the last one is answered: most folders end
      // within the first two, the second one telling the end.
      if (reading[index] == 0) {
        for (int i = 0; i < kFolderReads; ++i) {
          reads.emplace_back(index, session.SendReadFolder(*handles[index]));
        }
        reading[index] = kFolderReads;
      }
    } else {
      closes.push_back(session.SendClose(*handles[index]));
      names_seen[index].Clear();
      if (read_errors[index] != ENODATA) replies[index].entries.clear();
    }
  }
  // What each link leads to, asked for all of them together.
  std::vector<std::tuple<size_t, size_t, RequestId>> links;
  for (size_t index = 0; index < count; ++index) {
    std::vector<Entry>& entries = replies[index].entries;
    replies[index].is_link.assign(entries.size(), false);
    for (size_t at = 0; at < entries.size(); ++at) {
      if (!entries[at].attributes.Is(Attributes::kLink) || !fs::IsFileName(entries[at].name)) {
        continue;
      }
      replies[index].is_link[at] = true;
      links.emplace_back(index, at,
                         session.SendStat(JoinPath(folders[index].path, entries[at].name)));
    }
  }
  for (const RequestId close : closes) session.Discard(close);
  for (const auto& [index, at, request] : links) {
    Attributes& attributes = replies[index].entries[at].attributes;
    if (session.WaitAttributes(request, attributes) != 0) attributes = Attributes{};
  }
  for (size_t index = 0; index < count; ++index) {
    if (!hidden_opens[index]) continue;
    Handle handle;
    if (session.WaitHandle(*hidden_opens[index], handle) != 0) continue;
    std::unordered_set<std::string> names = HiddenNamesOf(session, handle);
    if (replies[index].error == 0) replies[index].hidden_names = std::move(names);
  }
  return replies;
}

}  // namespace tandemark::sftp
