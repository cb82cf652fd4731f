#include "engine/fs/temporary_record.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <optional>
#include <string_view>

#include "platform/process_identity.h"
#include "platform/remove_entry.h"
#include "platform/user_folders.h"

namespace tandemark::fs {
namespace {

// Notes of another format (an older version's) are never taken for
// leftovers: what they prove is not known here.
constexpr std::string_view kFormat = "tandemark temporary note 2\n";
// A note is a few lines; anything longer is not one.
constexpr size_t kLongestNote = 64 * 1024;  // [bytes]

bool IsNumber(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// A word that fits on a note's line.
bool IsWord(const std::string& text) {
  return !text.empty() && text.find_first_of(" \n") == std::string::npos;
}

// FNV-1a: the same on every build, so that another run finds the note.
uint64_t Hash(const std::string& text) {
  uint64_t hash = 14695981039346656037u;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211u;
  }
  return hash;
}

// Takes "<key> <value>\n" off the front of `text`.
bool TakeLine(std::string_view& text, std::string_view key, std::string& value) {
  const size_t end = text.find('\n');
  if (end == std::string_view::npos || !text.starts_with(key) || text.size() <= key.size() ||
      text[key.size()] != ' ') {
    return false;
  }
  value = text.substr(key.size() + 1, end - key.size() - 1);
  text.remove_prefix(end + 1);
  return true;
}

struct Maker {
  std::string host, boot, process, start;
};

// The maker a note names, when it is a whole note of this format for
// `noted`; the path comes last, as it may hold any byte but NUL.
std::optional<Maker> MakerOf(std::string_view note, const std::string& noted) {
  if (!note.starts_with(kFormat)) return std::nullopt;
  note.remove_prefix(kFormat.size());
  Maker maker;
  std::string process;
  if (!TakeLine(note, "host", maker.host) || !TakeLine(note, "boot", maker.boot) ||
      !TakeLine(note, "process", process) || note != "path " + noted + "\n") {
    return std::nullopt;
  }
  const size_t space = process.find(' ');
  if (space == std::string::npos) return std::nullopt;
  maker.process = process.substr(0, space);
  maker.start = process.substr(space + 1);
  if (!IsNumber(maker.process) || !IsNumber(maker.start)) return std::nullopt;
  return maker;
}

}  // namespace

TemporaryRecord::TemporaryRecord(std::string folder) : folder_(std::move(folder)) {
  if (folder_.empty()) return;
  const std::string process = platform::ThisProcess();
  const std::string host = platform::HostName(), boot = platform::BootId(),
                    start = platform::ProcessStart(process);
  // A process that cannot be named notes nothing: its notes would prove nothing.
  if (!IsWord(host) || !IsWord(boot) || !IsNumber(start)) return;
  host_ = host;
  boot_ = boot;
  process_ = process + " " + start;
}

TemporaryRecord::~TemporaryRecord() {
  held_.clear();
  if (!folder_.empty()) platform::RemoveEmptyFolder(folder_);
}

std::string TemporaryRecord::NotePath(const std::string& place, const std::string& name) const {
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016" PRIx64, Hash(place + "/" + name));
  return folder_ + "/" + hex;
}

bool TemporaryRecord::Add(const std::string& place, const std::string& name) const {
  if (process_.empty()) return false;
  const std::string path = NotePath(place, name);
  // The folder goes with its last note, and only while it is empty, so never
  // with a note; another thread or run may remove it between its making and
  // the note's here, and it is then made again until the note is in it: no
  // note is lost to that race, and none is needed to keep the folder.
  platform::LockedFile note;
  for (;;) {
    const int made = platform::MakePrivateFolder(folder_);
    if (made != 0 && made != EEXIST) return false;
    platform::LockedFile::CreateFailure failure = platform::LockedFile::CreateFailure::kNone;
    note = platform::LockedFile::Create(path, failure);
    if (failure != platform::LockedFile::CreateFailure::kNoFolder) break;
  }
  if (!note) return false;
  // Locked before it says anything: a note whose lock another takes while
  // it is still empty is no one's leftover.
  const std::string text = std::string(kFormat) + "host " + host_ + "\nboot " + boot_ +
                           "\nprocess " + process_ + "\npath " + place + "/" + name + "\n";
  if (!note.Lock(true) || !note.Write(text)) {
    Drop(path, std::move(note));
    return false;
  }
  const std::lock_guard lock(mutex_);
  held_.emplace(path, std::move(note));
  return true;
}

void TemporaryRecord::Remove(const std::string& place, const std::string& name) const {
  if (folder_.empty()) return;
  const std::string path = NotePath(place, name);
  platform::LockedFile note;
  {
    const std::lock_guard lock(mutex_);
    const auto held = held_.find(path);
    if (held == held_.end()) return;
    note = std::move(held->second);
    held_.erase(held);
  }
  Drop(path, std::move(note));
}

TemporaryRecord::Leftover TemporaryRecord::Abandoned(const std::string& place,
                                                     const std::string& name) const {
  if (process_.empty()) return {};
  const std::string path = NotePath(place, name);
  platform::LockedFile note = platform::LockedFile::Open(path);
  if (!note || !note.Lock(false)) return {};
  // Its maker removes a note before letting go of it: one no longer at the
  // path was forgotten while this waited.
  if (!note.IsAt(path)) return {};
  const std::optional<Maker> maker = MakerOf(note.Read(kLongestNote), place + "/" + name);
  // Another machine's processes cannot be looked at, and its locks may not
  // reach this one: its notes are never acted on.
  if (!maker || maker->host != host_) return {};
  if (maker->boot == boot_ && platform::ProcessStart(maker->process) == maker->start) return {};
  return Leftover(path, std::move(note));
}

void TemporaryRecord::Remove(Leftover leftover) const {
  if (leftover) Drop(leftover.path_, std::move(leftover.note_));
}

void TemporaryRecord::Drop(const std::string& path, platform::LockedFile note) const {
  // Removed before its lock goes: whoever takes the lock next finds no note.
  platform::RemoveFile(path);
  note = platform::LockedFile();
  // After the close: NFS keeps an open file's stand-in in the folder until then.
  platform::RemoveEmptyFolder(folder_);
}

}  // namespace tandemark::fs
