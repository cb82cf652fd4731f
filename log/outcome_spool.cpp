#include "log/outcome_spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "engine/fs/local/write_all.h"

namespace tandemark {
namespace {

// Large enough that spooling costs a write per few hundred lines.
constexpr size_t kChunk = 64 * 1024;  // [bytes]

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

int OpenUnnamed(const std::string& folder) {
  return open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
}

int OpenSpool(const std::string& log_file) {
  const int fd = OpenUnnamed(FolderOf(log_file));
  if (fd >= 0) return fd;
  const char* temporary = std::getenv("TMPDIR");
  return OpenUnnamed(temporary != nullptr && *temporary != '\0' ? temporary : "/tmp");
}

}  // namespace

OutcomeSpool::OutcomeSpool(const std::string& log_file, SyncUi& ui)
    : ForwardingUi(ui), file_(OpenSpool(log_file)), file_failed_(file_.get() < 0) {}

void OutcomeSpool::AddOutcomeLine(const std::string& line) {
  pending_.append(line).append("\r\n");
  if (pending_.size() >= kChunk) Flush();
  ForwardingUi::AddOutcomeLine(line);
}

void OutcomeSpool::Flush() {
  if (file_failed_) return;
  std::string_view rest = pending_;
  while (!rest.empty()) {
    const ssize_t count =
        pwrite(file_.get(), rest.data(), rest.size(), static_cast<off_t>(spooled_));
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      // A full disk: what is not in the file stays in memory.
      file_failed_ = true;
      break;
    }
    spooled_ += static_cast<uint64_t>(count);
    rest.remove_prefix(static_cast<size_t>(count));
  }
  pending_.erase(0, pending_.size() - rest.size());
}

bool OutcomeSpool::WriteTo(int fd) {
  const auto buffer = std::make_unique<char[]>(kChunk);
  for (uint64_t offset = 0; offset < spooled_;) {
    const ssize_t count = pread(file_.get(), buffer.get(), kChunk, static_cast<off_t>(offset));
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    if (!fs::WriteAll(fd, std::string_view(buffer.get(), static_cast<size_t>(count)))) {
      return false;
    }
    offset += static_cast<uint64_t>(count);
  }
  return fs::WriteAll(fd, pending_);
}

}  // namespace tandemark
