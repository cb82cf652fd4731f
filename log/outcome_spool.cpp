#include "log/outcome_spool.h"

#include <memory>
#include <string_view>

#include "engine/fs/join_path.h"

namespace tandemark {
namespace {

// Large enough that spooling costs a write per few hundred lines.
constexpr size_t kChunk = 64 * 1024;  // [bytes]

}  // namespace

OutcomeSpool::OutcomeSpool(const std::string& log_file, SyncUi& ui)
    : ForwardingUi(ui), file_(FolderOf(log_file)), file_failed_(!file_.ok()) {}

void OutcomeSpool::AddOutcomeLine(const std::string& line) {
  pending_.append(line).append("\r\n");
  if (pending_.size() >= kChunk) Flush();
  ForwardingUi::AddOutcomeLine(line);
}

void OutcomeSpool::Flush() {
  if (file_failed_) return;
  const size_t written = file_.WriteAt(spooled_, pending_);
  // A full disk: what is not in the file stays in memory.
  if (written < pending_.size()) file_failed_ = true;
  spooled_ += written;
  pending_.erase(0, written);
}

bool OutcomeSpool::WriteTo(platform::AppendFile& log) {
  const auto buffer = std::make_unique<char[]>(kChunk);
  for (uint64_t offset = 0; offset < spooled_;) {
    const int64_t count = file_.ReadAt(offset, buffer.get(), kChunk);
    if (count <= 0) return false;
    if (!log.Append(std::string_view(buffer.get(), static_cast<size_t>(count)))) return false;
    offset += static_cast<uint64_t>(count);
  }
  return log.Append(pending_);
}

}  // namespace tandemark
