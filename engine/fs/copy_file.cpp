#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "engine/fs/fs.h"
#include "engine/fs/join_path.h"
#include "engine/fs/local/fs_local.h"

// One way of copying for every pair of file systems: the copy goes to a
// temporary in the target folder that takes the target's name only when
// whole.
namespace tandemark::fs {
namespace {

constexpr size_t kBufferSize = 256 * 1024;  // [bytes]
// What a transfer returns when the source ended before the size it had when
// opened: a stale size of a FUSE or network file system's cache, or a file
// that shrank. Never padded into a copy.
constexpr int kSourceEndedEarly = ENODATA;
constexpr char kSourceChanged[] = "source changed during copy";

CopyResult Refused(std::string reason) {
  CopyResult result;
  result.reason = std::move(reason);
  return result;
}

// A stop that ends any step of a copy abandons it: nothing was written.
CopyResult Failure(int code) {
  CopyResult failed = Refused(FailureText(code));
  failed.abandoned = code == ECANCELED;
  return failed;
}

// A refused permission change leaves the target file system's default bits.
bool ModesRefused(int error) { return error == EPERM || error == ENOSYS || error == EOPNOTSUPP; }

bool SameState(const FileStatus& before, const FileStatus& after) {
  return before.state.size == after.state.size &&
         before.state.modified_ns == after.state.modified_ns;
}

// Some drivers (fusefat) stamp a renamed file with the time of the rename:
// the copy's time is set again then. 0 or an errno value.
int KeepTime(TemporaryFile& copy, const FileStatus& published, const FileStatus& source) {
  FileStatus renamed;
  if (const int error = copy.Status(renamed)) return error;
  if (renamed.state.modified_ns == published.state.modified_ns) return 0;
  return copy.SetTimes(source.accessed_ns, source.state.modified_ns);
}

// No flush to the disk before the rename: a crash may cost the new copy, but
// the rename of a completely written file keeps the old target or the new
// one whole on the usual file systems, and a run stays fast.
CopyResult Copy(const Folder& from, const std::string& source_name, const Folder& to,
                const std::string& target_name, bool target_free, const TransferFn& transfer,
                const TemporaryRecord* record) {
  if (!to.valid()) return Failure(to.error());
  int error = 0;
  const std::unique_ptr<ReadableFile> in = from.access().OpenForReading(source_name, error);
  if (!in) return Failure(error);
  FileStatus before;
  if ((error = in->Status(before)) != 0) return Failure(error);
  if (before.kind != FileStatus::Kind::kFile) {
    return Failure(before.kind == FileStatus::Kind::kFolder ? EISDIR : EINVAL);
  }
  if (!target_free) {
    if (auto refusal = to.access().ReplaceRefusal(target_name)) return Refused(*refusal);
  }

  const std::unique_ptr<TemporaryFile> temp = to.access().CreateTemporary(record, error);
  if (!temp) return Failure(error);
  if ((error = transfer(*in, *temp, before.state.size)) != 0) {
    if (error == kSourceEndedEarly) return Refused(kSourceChanged);
    return Failure(error);
  }
  // Not value_or: the default is read from the kernel, and only a server's
  // file may lack a mode.
  const uint32_t permissions = before.permissions ? *before.permissions : DefaultFilePermissions();
  if ((error = temp->SetPermissions(permissions)) != 0 && !ModesRefused(error)) {
    return Failure(error);
  }
  if ((error = temp->SetTimes(before.accessed_ns, before.state.modified_ns)) != 0) {
    return Failure(error);
  }

  FileStatus after;
  if ((error = in->Status(after)) != 0) return Failure(error);
  if (!SameState(before, after)) return Refused(kSourceChanged);

  FileStatus published;
  if ((error = temp->Status(published)) != 0) return Failure(error);
  if ((error = temp->Publish(target_name, target_free)) != 0) {
    if (error != EEXIST || !target_free) return Failure(error);
    CopyResult taken;
    taken.target_taken = true;
    return taken;
  }
  CopyResult copied;
  copied.ok = true;
  copied.copied = before.state;
  // In place already: that cannot be undone, only told.
  if ((error = KeepTime(*temp, published, before)) != 0) {
    copied.time_not_kept = std::strerror(error);
  }
  return copied;
}

CopyResult CopyByPath(const std::string& source, const std::string& target, bool target_free,
                      const TransferFn& transfer) {
  return Copy(Folder::Open(FolderOf(source)), NameOf(source), Folder::Open(FolderOf(target)),
              NameOf(target), target_free, transfer, nullptr);
}

// Through a buffer, for file systems that cannot hand data to each other.
int CopyThroughBuffer(ReadableFile& in, TemporaryFile& out, uint64_t length,
                      const ChunkWatch& watch) {
  const std::unique_ptr<char[]> buffer(new char[kBufferSize]);
  uint64_t offset = 0;
  while (offset < length) {
    const auto wanted = static_cast<size_t>(std::min<uint64_t>(length - offset, kBufferSize));
    size_t got = 0;
    if (const int error = in.Read(offset, buffer.get(), wanted, got)) return error;
    if (got == 0) return kSourceEndedEarly;
    if (const int error = out.Write(offset, buffer.get(), got)) return error;
    offset += got;
    if (watch && !watch(offset)) return ECANCELED;
  }
  return 0;
}

}  // namespace

int TransferData(ReadableFile& in, TemporaryFile& out, uint64_t length) {
  return TransferDataWatched(in, out, length, {});
}

int TransferDataWatched(ReadableFile& in, TemporaryFile& out, uint64_t length,
                        const ChunkWatch& watch) {
  const int in_fd = DescriptorOf(in);
  const int out_fd = DescriptorOf(out);
  if (in_fd >= 0 && out_fd >= 0) return TransferDescriptors(in_fd, out_fd, length, watch);
  return CopyThroughBuffer(in, out, length, watch);
}

CopyResult CopyFile(const std::string& source, const std::string& target,
                    const TransferFn& transfer) {
  return CopyByPath(source, target, false, transfer);
}

CopyResult CopyNewFile(const std::string& source, const std::string& target,
                       const TransferFn& transfer) {
  return CopyByPath(source, target, true, transfer);
}

CopyResult CopyFile(const Folder& from, const std::string& source_name, const Folder& to,
                    const std::string& target_name, const TransferFn& transfer,
                    const TemporaryRecord* record) {
  return Copy(from, source_name, to, target_name, false, transfer, record);
}

CopyResult CopyNewFile(const Folder& from, const std::string& source_name, const Folder& to,
                       const std::string& target_name, const TransferFn& transfer,
                       const TemporaryRecord* record) {
  return Copy(from, source_name, to, target_name, true, transfer, record);
}

}  // namespace tandemark::fs
