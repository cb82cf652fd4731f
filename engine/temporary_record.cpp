#include "engine/temporary_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "engine/write_all.h"

namespace tandemark::fs {
namespace {

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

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

std::string ThisProcess() {
  const std::string process = std::to_string(getpid());
  return BootId() + " " + process + " " + StartOf(process);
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

}  // namespace

TemporaryRecord::TemporaryRecord(std::string folder)
    : folder_(std::move(folder)), maker_(folder_.empty() ? "" : ThisProcess()) {}

std::string TemporaryRecord::NotePath(const std::string& place, const std::string& name) const {
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016" PRIx64, Hash(place + "/" + name));
  return folder_ + "/" + hex;
}

bool TemporaryRecord::Add(const std::string& place, const std::string& name) const {
  if (folder_.empty()) return false;
  const std::string path = NotePath(place, name);
  int fd = -1;
  // Twice: another run may remove the folder, empty, in between.
  for (int attempt = 0; attempt < 2 && fd < 0; ++attempt) {
    mkdir(folder_.c_str(), 0700);
    fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno != ENOENT) return false;
  }
  if (fd < 0) return false;
  const std::string note = maker_ + "\n" + place + "/" + name + "\n";
  const bool written = WriteAll(fd, note);
  close(fd);
  if (!written) unlink(path.c_str());
  return written;
}

void TemporaryRecord::Remove(const std::string& place, const std::string& name) const {
  if (folder_.empty()) return;
  unlink(NotePath(place, name).c_str());
  // Nothing stays beside the settings file while nothing is noted.
  rmdir(folder_.c_str());
}

bool TemporaryRecord::Abandoned(const std::string& place, const std::string& name) const {
  if (folder_.empty()) return false;
  std::istringstream note(ReadWhole(NotePath(place, name)));
  std::string boot, process, start, noted;
  if (!(note >> boot >> process >> start) || !std::getline(note >> std::ws, noted) ||
      noted != place + "/" + name) {
    return false;
  }
  if (boot != BootId()) return true;
  return StartOf(process) != start;
}

}  // namespace tandemark::fs
