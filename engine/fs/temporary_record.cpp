#include "engine/fs/temporary_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>

#include "engine/fs/local/write_all.h"

namespace tandemark::fs {
namespace {

// Notes of another format (an older version's) are never taken for
// leftovers: what they prove is not known here.
constexpr std::string_view kFormat = "tandemark temporary note 2\n";
// A note is a few lines; anything longer is not one.
constexpr size_t kLongestNote = 64 * 1024;  // [bytes]

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

bool IsNumber(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The process's start in clock ticks after boot: with the boot and the
// process number it names one process, even after its number is reused.
std::string StartOf(const std::string& process) {
  const std::string stat = ReadWhole("/proc/" + process + "/stat");
  const size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos) return "";
  std::istringstream fields(stat.substr(name_end + 1));
  std::string field;
  // The state is the third field, the start time the 22nd.
  for (int index = 3; index <= 22 && fields >> field; ++index) {
    if (index == 22) return field;
  }
  return "";
}

std::string BootId() { return FirstLine(ReadWhole("/proc/sys/kernel/random/boot_id")); }

std::string HostName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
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

// An exclusive lock on the whole note. An OFD lock belongs to the open file,
// not to the process, so two threads of one process exclude each other too,
// and closing any other descriptor of the file does not drop it.
bool LockNote(int fd, bool wait) {
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  while (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &whole) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

std::string ReadNote(int fd) {
  std::string text;
  char buffer[4096];
  while (text.size() <= kLongestNote) {
    const ssize_t count = pread(fd, buffer, sizeof buffer, static_cast<off_t>(text.size()));
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return "";
    if (count == 0) return text;
    text.append(buffer, static_cast<size_t>(count));
  }
  return "";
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
  const std::string process = std::to_string(getpid());
  const std::string host = HostName(), boot = BootId(), start = StartOf(process);
  // A process that cannot be named notes nothing: its notes would prove nothing.
  if (!IsWord(host) || !IsWord(boot) || !IsNumber(start)) return;
  host_ = host;
  boot_ = boot;
  process_ = process + " " + start;
}

TemporaryRecord::~TemporaryRecord() {
  held_.clear();
  if (!folder_.empty()) rmdir(folder_.c_str());
}

std::string TemporaryRecord::NotePath(const std::string& place, const std::string& name) const {
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016" PRIx64, Hash(place + "/" + name));
  return folder_ + "/" + hex;
}

bool TemporaryRecord::Add(const std::string& place, const std::string& name) const {
  if (process_.empty()) return false;
  const std::string path = NotePath(place, name);
  // The folder goes with its last note, and rmdir takes only an empty
  // folder, so never a note; another thread or run may remove it between the
  // mkdir and the open here, and it is then made again until the note is in
  // it: no note is lost to that race, and none is needed to keep the folder.
  UniqueFd note(-1);
  while (note.get() < 0) {
    if (mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST) return false;
    note = UniqueFd(open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (note.get() >= 0) break;
    if (errno != ENOENT) return false;
    // Not a folder (a link to nowhere): making it again would not help.
    struct stat folder {};
    if (lstat(folder_.c_str(), &folder) == 0 && !S_ISDIR(folder.st_mode)) return false;
  }
  // Locked before it says anything: a note whose lock another takes while
  // it is still empty is no one's leftover.
  const std::string text = std::string(kFormat) + "host " + host_ + "\nboot " + boot_ +
                           "\nprocess " + process_ + "\npath " + place + "/" + name + "\n";
  if (!LockNote(note.get(), true) || !WriteAll(note.get(), text)) {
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
  UniqueFd note(-1);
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
  // Written to, so that NFS grants the exclusive lock; never blocks on a FIFO.
  UniqueFd note(open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (note.get() < 0 || !LockNote(note.get(), false)) return {};
  // Its maker removes a note before letting go of it: one no longer at the
  // path was forgotten while this waited.
  struct stat held {};
  struct stat named {};
  if (fstat(note.get(), &held) != 0 || !S_ISREG(held.st_mode) || lstat(path.c_str(), &named) != 0 ||
      named.st_dev != held.st_dev || named.st_ino != held.st_ino) {
    return {};
  }
  const std::optional<Maker> maker = MakerOf(ReadNote(note.get()), place + "/" + name);
  // Another machine's processes cannot be looked at, and its locks may not
  // reach this one: its notes are never acted on.
  if (!maker || maker->host != host_) return {};
  if (maker->boot == boot_ && StartOf(maker->process) == maker->start) return {};
  return Leftover(path, std::move(note));
}

void TemporaryRecord::Remove(Leftover leftover) const {
  if (leftover) Drop(leftover.path_, std::move(leftover.note_));
}

void TemporaryRecord::Drop(const std::string& path, UniqueFd note) const {
  // Removed before its lock goes: whoever takes the lock next finds no note.
  unlink(path.c_str());
  note = UniqueFd(-1);
  // After the close: NFS keeps an open file's stand-in in the folder until then.
  rmdir(folder_.c_str());
}

}  // namespace tandemark::fs
