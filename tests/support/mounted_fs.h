#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "support/process_run.h"
#include "support/ssh_home.h"
#include "support/ssh_server.h"
#include "support/temp_tree.h"

namespace tandemark::testing {

enum class FsKind { kFat, kFat16, kExfat, kNtfs, kSshfs, kSftp };

const char* FsKindName(FsKind kind);

constexpr uint64_t kMiB = 1024 * 1024;  // [bytes]

// A fresh, empty file system of one kind, mounted through its FUSE driver on a
// temporary folder: FAT32, FAT16 and exFAT as on USB sticks, NTFS through ntfs-3g, a
// network folder through SSHFS from an sshd of its own. kSftp mounts nothing:
// the same sshd serves a folder that runs reach as an "sftp://" root, with
// HOME set to one whose ~/.ssh knows the server as "fixture" while this
// lives. Everything it started or made is gone again when this goes, even
// when the mount is busy.
class MountedFs {
 public:
  // `size` is that of the image [bytes]; an SSHFS folder has the room of the
  // local file system it is served from.
  explicit MountedFs(FsKind kind, uint64_t size = 64 * kMiB);
  ~MountedFs();
  MountedFs(const MountedFs&) = delete;
  MountedFs& operator=(const MountedFs&) = delete;

  // Why the machine refused the mount (no /dev/fuse, no loop device, a
  // missing program, the driver's complaint); the caller skips with it. Empty
  // while mounted. After a failed Remount(), why that failed.
  const std::string& skip_reason() const { return reason_; }
  // The mount point (the served folder for kSftp), without a trailing "/".
  const std::string& root() const { return root_; }
  // The root as a run names it: the mount point, or its "sftp://" address.
  std::string Address() const;
  // Unmounts and mounts the same file system again, so that what is read
  // afterwards is what it stored, not what the kernel cached.
  bool Remount();
  // Unmounts, as pulling the drive out would; the mount point stays.
  void Unmount();

 private:
  std::string Prepare(uint64_t size);  // why it failed
  std::string Mount();                 // why it failed

  FsKind kind_;
  TempTree folder_;  // image, mount point, keys and command output
  std::string root_;
  std::string image_;
  std::string device_;  // the image's loop device, when it needs one
  std::string reason_;
  std::unique_ptr<SshServer> server_;
  std::unique_ptr<SshHome> home_;
  std::unique_ptr<Process> driver_;
};

// The type of the file system mounted on `folder` as /proc/self/mountinfo
// shows it ("fuseblk", "fuse.sshfs"); empty when nothing is.
std::string MountTypeAt(const std::string& folder);

}  // namespace tandemark::testing
