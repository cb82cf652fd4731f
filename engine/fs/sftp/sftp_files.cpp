/*
 * Reads and writes single files over a leased SFTP session, sending requests in groups and
 * collecting their answers later, so that a small file costs few round trips. On the reading side,
 * Open sends the open with a look, Read hands out chunks from a reader that asks ahead, and Status
 * uses a look already sent where there is one. On the writing side, a temporary is made under a
 * new name, writes and attribute changes pile up unanswered, Settle gathers their results, and
 * Publish renames the closed file and compares what it finds there. A return of 0 from a change on
 * an open file therefore means sent, not done.
 */
#include "engine/fs/sftp/sftp_files.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>

#include "engine/fs/fs.h"
#include "engine/fs/join_path.h"
#include "engine/fs/temporary_record.h"

namespace tandemark::sftp {
namespace {

constexpr int64_t kNanosecondsPerSecond = 1'000'000'000;

// Rounds down, also below zero, where plain division would round up: -1 ns gives -1 and
// -1,500,000,000 ns gives -2, not 0 and -1.
int64_t WholeSeconds(int64_t ns) {
  return ns >= 0 ? ns / kNanosecondsPerSecond
                 : -((-ns + kNanosecondsPerSecond - 1) / kNanosecondsPerSecond);
}

}  // namespace

int StatusOf(const Attributes& attributes, fs::FileStatus& status) {
  if (!attributes.has_size) return fs::kSizeNotTold;
  if (!attributes.has_times) return fs::kTimeNotTold;
  // Reached only when size and times are both known; on an error the caller's status is left as it
  // was.
  status = {};
  // Without its type, what was opened as a file is taken for one: reading a
  // folder fails by itself.
  status.kind = !attributes.has_mode || attributes.Is(Attributes::kFile)
                    ? fs::FileStatus::Kind::kFile
                : attributes.Is(Attributes::kFolder) ? fs::FileStatus::Kind::kFolder
                                                     : fs::FileStatus::Kind::kOther;
  status.state.size = attributes.size;
  status.state.modified_ns = attributes.modified_s * kNanosecondsPerSecond;
  status.accessed_ns = attributes.accessed_s * kNanosecondsPerSecond;
  if (attributes.has_mode) status.permissions = attributes.mode & 07777;
  return 0;
}

std::unique_ptr<SftpReadable> SftpReadable::Open(std::unique_ptr<FileSystem::Lease> lease,
                                                 const std::string& path, int& error) {
  Session* session = lease->get();
  if (session == nullptr) {
    error = lease->error();
    return nullptr;
  }
  // The look goes with the open, by the path: a file put in its place in
  // between shows as a change at the copy's last look, on the handle.
  const RequestId open = session->SendOpenRead(path);
  // Sent before the open is answered, so both cost one round trip. Its answer is collected below
  // even when the open failed.
  const RequestId look = session->SendStat(path);
  Handle handle;
  error = session->WaitHandle(open, handle);
  Attributes attributes;
  const int looked = session->WaitAttributes(look, attributes);
  if (error != 0) return nullptr;
  fs::FileStatus status;
  if (looked == 0) error = StatusOf(attributes, status);
  // The file is open by now, so giving up has to close the handle; nobody waits for that answer.
  if (looked != 0 || error != 0) {
    session->Forget(session->SendClose(handle));
    if (looked != 0) error = looked;
    return nullptr;
  }
  std::unique_ptr<SftpReadable> file(
      new SftpReadable(std::move(lease), std::move(handle), attributes.size));
  file->at_opening_ = status;
  return file;
}

SftpReadable::~SftpReadable() {
  // The reader works on handle_, so it goes before the close is sent. The lease is a member and
  // outlasts this body, which keeps the session usable here.
  reader_.reset();
  if (look_after_reads_) session().Discard(*look_after_reads_);
  session().Forget(session().SendClose(handle_));
}

int SftpReadable::Status(fs::FileStatus& status) {
  if (at_opening_) {
    status = *at_opening_;
    at_opening_.reset();
    return 0;
  }
  Attributes attributes;
  const RequestId look = look_after_reads_ ? *look_after_reads_ : session().SendFStat(handle_);
  // Cleared before the wait, so that neither a later Status nor the destructor uses an answered
  // request again.
  look_after_reads_.reset();
  if (const int error = session().WaitAttributes(look, attributes)) return error;
  return StatusOf(attributes, status);
}

int SftpReadable::Read(uint64_t offset, char* buffer, size_t wanted, size_t& got) {
  got = 0;
  // A read that does not continue at next_ drops the chunk and starts a new reader there. At or
  // past the size seen at opening, the reader is given 0 bytes to ask for.
  if (!reader_ || offset != next_) {
    reader_.reset();
    chunk_.clear();
    taken_ = 0;
    next_ = offset;
    reader_.emplace(session(), handle_, offset, offset < size_ ? size_ - offset : 0);
    reader_->AskAhead();
    // Tested only as a reader starts. While at_opening_ is unused the next Status is answered from
    // it, so no look is sent ahead; where none was sent, Status sends its own.
    if (reader_->AskedAll() && !at_opening_ && !look_after_reads_) {
      look_after_reads_ = session().SendFStat(handle_);
    }
  }
  if (taken_ == chunk_.size()) {
    chunk_.clear();
    taken_ = 0;
    const int error = reader_->Next(chunk_);
    // Ending early is for the caller to tell from the count.
    if (error == ENODATA) return 0;
    if (error != 0) return error;
  }
  // At most the rest of one chunk is given, so got may be below wanted: with a chunk of 100 bytes
  // and reads of 60, the calls give 60, then 40, and the third fetches the next chunk.
  got = std::min(wanted, chunk_.size() - taken_);
  std::memcpy(buffer, chunk_.data() + taken_, got);
  taken_ += got;
  next_ += got;
  return 0;
}

std::unique_ptr<SftpTemporary> SftpTemporary::Create(std::unique_ptr<FileSystem::Lease> lease,
                                                     const std::string& folder, std::string place,
                                                     const fs::TemporaryRecord* record,
                                                     int& error) {
  Session* session = lease->get();
  if (session == nullptr) {
    error = lease->error();
    return nullptr;
  }
  // Another name is tried only when the look below finds this one taken; any other failure returns
  // the error of the creation.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = fs::NewTemporaryName();
    // Noted before it is asked for: a server that goes away may have made
    // the file without its answer ever coming, and a later run clears only
    // what was noted.
    const bool noted = record != nullptr && record->Add(place, name);
    Handle handle;
    error = session->CreateExclusive(JoinPath(folder, name), 0600, handle);
    if (error == 0) {
      std::unique_ptr<SftpTemporary> temporary(
          new SftpTemporary(std::move(lease), folder, std::move(name), std::move(handle)));
      temporary->record_ = record;
      temporary->place_ = std::move(place);
      // The local name was moved from above, so the member is read. noted_ is set only when there
      // is a record, which lets Unnamed use record_ unchecked.
      if (noted) temporary->noted_ = temporary->name_;
      return temporary;
    }
    if (session->Broken() != 0) return nullptr;
    // Answered: nothing was made, and the note must not stand for a name
    // that someone else may take.
    if (noted) record->Remove(place, name);
    // The server says only that it failed: a name taken is told by a look.
    Attributes taken;
    // LStat does not follow links, so a dangling link also counts as a taken name.
    if (session->LStat(JoinPath(folder, name), taken) != 0) return nullptr;
  }
  error = EEXIST;
  return nullptr;
}

SftpTemporary::~SftpTemporary() {
  Settle();
  if (open_) session().Close(handle_);
  // One that cannot be removed now (a server gone away) stays noted, so
  // that a later run clears it.
  if (!name_.empty() && session().Remove(JoinPath(folder_, name_)) != 0) noted_.clear();
  Unnamed();
}

void SftpTemporary::Unnamed() {
  if (!noted_.empty()) record_->Remove(place_, noted_);
  noted_.clear();
}

// Each request is waited for or discarded once: if the second of three changes fails, the third is
// discarded and the second's error returned. The lists are empty afterwards, so a failure is
// reported by one call only.
int SftpTemporary::Settle() {
  int error = writer_ ? writer_->Finish() : 0;
  writer_.reset();
  for (const RequestId change : changes_) {
    if (error != 0) {
      session().Discard(change);
    } else {
      error = session().WaitStatus(change);
    }
  }
  changes_.clear();
  return error;
}

int SftpTemporary::Change(const Attributes& attributes) {
  if (!open_) return session().SetStat(CurrentPath(), attributes);
  // The writes go out first: one reaching the server after a change of times would stamp the file
  // anew.
  if (writer_) writer_->Send();
  changes_.push_back(session().SendFSetStat(handle_, attributes));
  return 0;
}

int SftpTemporary::Write(uint64_t offset, const char* data, size_t length) {
  // Writing 100 bytes at 0 and then at 100 keeps one writer; a write at 500 next sends what that
  // one holds and starts another.
  if (!writer_ || offset != next_) {
    if (writer_) writer_->Send();
    writer_.emplace(session(), handle_, offset);
    next_ = offset;
  }
  next_ += length;
  return writer_->Write(data, length);
}

int SftpTemporary::Extend(uint64_t length) {
  Attributes size;
  size.has_size = true;
  size.size = length;
  return Change(size);
}

int SftpTemporary::SetPermissions(uint32_t permissions) {
  Attributes mode;
  mode.has_mode = true;
  // Drops the file type bits: 0100644 becomes 0644.
  mode.mode = permissions & 07777;
  return Change(mode);
}

int SftpTemporary::SetTimes(int64_t accessed_ns, int64_t modified_ns) {
  Attributes times;
  times.has_times = true;
  times.accessed_s = WholeSeconds(accessed_ns);
  times.modified_s = WholeSeconds(modified_ns);
  return Change(times);
}

int SftpTemporary::Close(fs::FileStatus& status) {
  if (writer_) writer_->Send();
  // The look needs the handle, so it goes before the close; both are sent before any answer is
  // awaited.
  const RequestId look = session().SendFStat(handle_);
  const RequestId close = session().SendClose(handle_);
  // Set as soon as the close is sent, so that the destructor does not close the handle again, even
  // when a step below fails.
  open_ = false;
  int error = Settle();
  Attributes attributes;
  if (error != 0) {
    session().Discard(look);
  } else {
    error = session().WaitAttributes(look, attributes);
  }
  if (error != 0) {
    session().Discard(close);
    return error;
  }
  if ((error = session().WaitStatus(close)) != 0) return error;
  if ((error = StatusOf(attributes, status)) != 0) return error;
  at_closing_ = status;
  return 0;
}

int SftpTemporary::Status(fs::FileStatus& status) {
  if (at_publishing_) {
    status = *at_publishing_;
    at_publishing_.reset();
    return 0;
  }
  if (open_) return Close(status);
  Attributes attributes;
  if (const int error = session().Stat(CurrentPath(), attributes)) return error;
  return StatusOf(attributes, status);
}

int SftpTemporary::Publish(const std::string& name, bool only_if_free) {
  fs::FileStatus closed;
  if (open_) {
    if (const int error = Close(closed)) return error;
  }
  if (const int error = Settle()) return error;
  // Holds only after a Close that succeeded, here or in an earlier Status.
  assert(at_closing_);
  const std::string from = JoinPath(folder_, name_);
  const std::string to = JoinPath(folder_, name);
  const RequestId rename =
      only_if_free ? session().SendRename(from, to) : session().SendPosixRename(from, to);
  const RequestId look = session().SendLStat(to);
  const int error = session().WaitStatus(rename);
  Attributes attributes;
  const int looked = session().WaitAttributes(look, attributes);
  if (error != 0) {
    // The server says only that it failed: a name taken shows in the look.
    if (only_if_free && looked == 0 && session().Broken() == 0) return EEXIST;
    return error;
  }
  fs::FileStatus named;
  // The look does not follow links, so a link under the new name fails the type test. Without a
  // mode, size and modification time alone decide.
  if (looked != 0 || StatusOf(attributes, named) != 0 ||
      (attributes.has_mode && !attributes.Is(Attributes::kFile)) ||
      named.state.size != at_closing_->state.size ||
      named.state.modified_ns != at_closing_->state.modified_ns) {
    // Still under its temporary name, which goes with it.
    return session().Broken() != 0 ? session().Broken() : fs::kNotRenamed;
  }
  published_ = to;
  // An empty name_ keeps the destructor from removing the file. The note is struck only now, with
  // the rename confirmed, so that a run cut short earlier leaves the temporary on record.
  name_.clear();
  Unnamed();
  at_publishing_ = named;
  return 0;
}

}  // namespace tandemark::sftp
