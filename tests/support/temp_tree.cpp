/*
 * Builds and inspects a real folder tree for a test. The constructor makes a fresh folder and
 * keeps its path in root_; the other methods take paths relative to it, and the destructor removes
 * the whole tree. Failures in the file methods throw, while the destructor ignores them, as it
 * must not throw.
 */
#include "support/temp_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace tandemark::testing {

namespace stdfs = std::filesystem;

TempTree::TempTree() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp replaces the X's in place, so it needs this writable
  // copy.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/tandemark-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
}

TempTree::~TempTree() {
  std::error_code error;
  for (auto it = stdfs::recursive_directory_iterator(root_, error);
       it != stdfs::recursive_directory_iterator(); it.increment(error)) {
    // The iterator opens a folder only when it moves on, so the permissions added here come in
    // time for the descent. Links are passed over because permissions() would change the file they
    // point to.
    if (!it->is_symlink(error)) {
      stdfs::permissions(it->path(), stdfs::perms::owner_all, stdfs::perm_options::add, error);
    }
  }
  stdfs::remove_all(root_, error);
}

std::string TempTree::Path(const std::string& relative) const { return root_ + "/" + relative; }

void TempTree::WriteFile(const std::string& relative, const std::string& content,
                         std::optional<int64_t> modified_ns) const {
  const stdfs::path path = Path(relative);
  stdfs::create_directories(path.parent_path());
  {
    // The inner block closes the stream before SetModified runs; data flushed later would set the
    // time anew.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path.string());
    out << content;
  }
  if (modified_ns) SetModified(relative, *modified_ns);
}

std::string TempTree::ReadFile(const std::string& relative) const {
  std::ifstream in(Path(relative), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + Path(relative));
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void TempTree::MakeFolder(const std::string& relative) const {
  stdfs::create_directories(Path(relative));
}

void TempTree::SetModified(const std::string& relative, int64_t modified_ns) const {
  // 1'700'000'000'250'000'000 ns splits into 1'700'000'000 s and 250'000'000 ns. Access and
  // modification time both get this value.
  const timespec time{modified_ns / 1'000'000'000, modified_ns % 1'000'000'000};
  const timespec times[2] = {time, time};
  if (utimensat(AT_FDCWD, Path(relative).c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
    throw std::runtime_error("cannot set the time of " + Path(relative));
  }
}

int64_t TempTree::Modified(const std::string& relative) const {
  struct stat status {};
  if (lstat(Path(relative).c_str(), &status) != 0) {
    throw std::runtime_error("cannot stat " + Path(relative));
  }
  return int64_t{status.st_mtim.tv_sec} * 1'000'000'000 + status.st_mtim.tv_nsec;
}

bool TempTree::Exists(const std::string& relative) const {
  struct stat status {};
  // lstat looks at the link itself, so a link whose target is gone still exists.
  return lstat(Path(relative).c_str(), &status) == 0;
}

std::vector<std::string> TempTree::List() const {
  std::vector<std::string> entries;
  for (const auto& entry : stdfs::recursive_directory_iterator(root_)) {
    std::string relative = stdfs::relative(entry.path(), root_).string();
    // is_directory follows links, so the second test keeps a link to a folder from being listed
    // with a "/".
    if (entry.is_directory() && !entry.is_symlink()) relative += "/";
    entries.push_back(relative);
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

std::string PatternBytes(size_t size, uint64_t seed) {
  std::mt19937_64 generator(seed);
  std::string bytes(size, '\0');
  for (size_t index = 0; index < size; index += sizeof(uint64_t)) {
    const uint64_t word = generator();
    // The last word is cut to fit: for size 20 the words go to 0, 8 and 16, and the third gives
    // only 4 bytes.
    std::memcpy(&bytes[index], &word, std::min(sizeof word, size - index));
  }
  return bytes;
}

}  // namespace tandemark::testing
