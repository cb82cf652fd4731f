#include "engine/sync/compare.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "engine/fs/join_path.h"
#include "engine/sync/sync_error.h"

namespace tandemark {
namespace {

constexpr size_t kBufferSize = 256 * 1024;      // [bytes] for each of the two files
constexpr int64_t kOneMillisecond = 1'000'000;  // [ns]

// A file named by its whole path, or by its name in an open folder.
struct FileAt {
  const fs::Folder* folder;  // null for a whole path
  const std::string& name;   // the path, or the name in the folder
  std::string path;          // for messages
};

FileAt ByPath(const std::string& path) { return FileAt{nullptr, path, path}; }

FileAt InFolder(const fs::Folder& folder, const std::string& name) {
  return FileAt{&folder, name, JoinPath(folder.path(), name)};
}

fs::ListingEntry LookUpOrRaise(const FileAt& file) {  // throw SyncError
  return file.folder == nullptr ? FindOrRaise(file.name) : fs::LookUp(*file.folder, file.name);
}

std::unique_ptr<fs::ReadableFile> OpenOrRaise(const FileAt& at) {  // throw SyncError
  int error = 0;
  std::unique_ptr<fs::ReadableFile> file =
      at.folder == nullptr
          ? fs::OpenForReading(fs::Folder::Open(FolderOf(at.name)), NameOf(at.name), error)
          : fs::OpenForReading(*at.folder, at.name, error);
  if (!file) throw SyncError("Cannot open file \"" + at.path + "\". " + std::strerror(error));
  return file;
}

// Fills the buffer from `offset` unless the file ends first; the count read.
size_t ReadFull(fs::ReadableFile& file, uint64_t offset, char* buffer,
                size_t length) {  // throw SyncError
  size_t total = 0;
  while (total < length) {
    size_t count = 0;
    if (const int error = file.Read(offset + total, buffer + total, length - total, count)) {
      throw SyncError("System Error.  Code: " + std::to_string(error) + ".\r\n" +
                      std::strerror(error));
    }
    if (count == 0) break;
    total += count;
  }
  return total;
}

bool SameSizeAt(const FileAt& source, const FileAt& target) {  // throw SyncError
  const uint64_t source_size = LookUpOrRaise(source).size;
  return source_size == LookUpOrRaise(target).size;
}

bool SameContentAt(const FileAt& source, const FileAt& target) {  // throw SyncError
  if (!SameSizeAt(source, target)) return false;
  const std::unique_ptr<fs::ReadableFile> source_file = OpenOrRaise(source);
  const std::unique_ptr<fs::ReadableFile> target_file = OpenOrRaise(target);
  const std::unique_ptr<char[]> buffers(new char[2 * kBufferSize]);
  char* const source_bytes = buffers.get();
  char* const target_bytes = buffers.get() + kBufferSize;
  for (uint64_t offset = 0;; offset += kBufferSize) {
    const size_t source_count = ReadFull(*source_file, offset, source_bytes, kBufferSize);
    const size_t target_count = ReadFull(*target_file, offset, target_bytes, kBufferSize);
    if (source_count != target_count) return false;
    if (std::memcmp(source_bytes, target_bytes, source_count) != 0) return false;
    if (source_count < kBufferSize) return true;
  }
}

}  // namespace

fs::ListingEntry FindOrRaise(const std::string& path) { return fs::LookUp(path); }

bool SameSize(const std::string& source, const std::string& target) {
  return SameSizeAt(ByPath(source), ByPath(target));
}

bool SameContent(const std::string& source, const std::string& target) {
  return SameContentAt(ByPath(source), ByPath(target));
}

bool SameContent(const fs::Folder& source_folder, const std::string& source_name,
                 const fs::Folder& target_folder, const std::string& target_name) {
  return SameContentAt(InFolder(source_folder, source_name), InFolder(target_folder, target_name));
}

int64_t ModifiedTimeOf(const std::string& path) { return FindOrRaise(path).modified_ns; }

int CompareModified(int64_t a, int64_t b, int64_t resolution) {
  // Unsigned difference: no overflow even for times at opposite ends of the range.
  const uint64_t difference = a >= b ? static_cast<uint64_t>(a) - static_cast<uint64_t>(b)
                                     : static_cast<uint64_t>(b) - static_cast<uint64_t>(a);
  if (difference < static_cast<uint64_t>(std::max(kOneMillisecond, resolution))) return 0;
  return a >= b ? 1 : -1;
}

}  // namespace tandemark
