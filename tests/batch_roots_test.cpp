// Batch mode with a root it cannot use: status 2, the reason on standard
// error, nothing written. The drive table comes from the environment.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/bind_mount.h"
#include "support/mounted_fs.h"
#include "support/process_run.h"
#include "support/temp_tree.h"

namespace tandemark::testing {
namespace {

constexpr std::chrono::seconds kLimit{60};

// A settings file with one profile "Run", the root alone ticked, no log.
std::string Settings(const std::string& source, const std::string& destination, int type) {
  return "[State]\r\nProfiles=Run\r\nLog=0\r\n[Run]\r\nSource=" + source +
         "\r\nDestination=" + destination + "\r\nType=" + std::to_string(type) +
         "\r\n[Run-items]\r\n/=1\r\n";
}

class BatchRootsTest : public ::testing::Test {
 protected:
  BatchRootsTest() {
    tree.WriteFile("a/f.txt", "a");
    for (const char* folder : {"b", "usb", "media/alice/STICK", "run/media", "conf/Saved_files"}) {
      tree.MakeFolder(folder);
    }
    for (const char* file : {"conf/t.dat", "fstab"}) tree.WriteFile(file, "");
  }

  // A batch run of "Run" with the test's drive table; `fstab_lines` make it.
  ProcessOutcome RunBatch(const std::string& source, const std::string& destination, int type,
                          const std::string& fstab_lines) const {
    tree.WriteFile("conf/t.dat", Settings(source, destination, type));
    tree.WriteFile("fstab", fstab_lines);
    Process batch({TANDEMARK_BINARY, "--run", "Run", "--settings", tree.Path("conf/t.dat")},
                  io.root(), false,
                  {"TANDEMARK_FSTAB=" + tree.Path("fstab"),
                   "TANDEMARK_MEDIA_ROOTS=" + tree.Path("run/media") + ":" + tree.Path("media")});
    return batch.Wait(kLimit);
  }

  TempTree tree;
  TempTree io;
};

TEST_F(BatchRootsTest, ARootItCannotUseEndsTheRunWithStatusTwo) {
  struct Row {
    const char* name;
    const char* source;  // below the tree
    const char* destination;
    int type;
    std::string message;
  };
  const Row rows[] = {
      {"root A missing", "gone", "b", 0, "Root A not found: " + tree.Path("gone")},
      {"root B missing, B to A", "a", "gone", 1, "Root B not found: " + tree.Path("gone")},
      {"root B missing, both ways", "a", "gone", 2, "Root B not found: " + tree.Path("gone")},
      {"root B on an fstab drive not mounted", "a", "usb/b", 0,
       "Drive not mounted: " + tree.Path("usb/b")},
      {"root B on a media drive not mounted", "a", "media/alice/STICK/b", 0,
       "Drive not mounted: " + tree.Path("media/alice/STICK/b")},
      {"root A on a media drive that is missing", "run/media/bob/STICK", "b", 0,
       "Drive not mounted: " + tree.Path("run/media/bob/STICK")},
  };
  const std::string fstab = "/dev/sdz1 " + tree.Path("usb") + " vfat noauto,user 0 0\n";
  // The profile's lock beside the settings file is no change to the roots.
  const auto listed = [this] {
    std::vector<std::string> entries = tree.List();
    std::erase_if(entries, [](const std::string& entry) {
      return entry.find(".dat.lock-") != std::string::npos;
    });
    return entries;
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<std::string> before = listed();

    const ProcessOutcome outcome =
        RunBatch(tree.Path(row.source), tree.Path(row.destination), row.type, fstab);

    EXPECT_EQ(outcome.exit_status, 2);
    EXPECT_EQ(outcome.err, row.message + "\n");
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(listed(), before);
  }
}

// The drive of a nightly run unplugged: what went onto it before is not
// written into its empty mount point afterwards.
TEST_F(BatchRootsTest, AnUnpluggedDriveIsNotWrittenInto) {
  MountedFs image(FsKind::kExfat);
  if (!image.skip_reason().empty()) GTEST_SKIP() << image.skip_reason();
  BindMount stick(image.root(), tree.Path("media/alice/STICK"));
  if (!stick.failure().empty()) GTEST_SKIP() << stick.failure();
  const std::string fstab = "/dev/loop7 " + image.root() + " exfat noauto,user 0 0\n";
  struct Row {
    const char* name;
    std::string destination;
    std::string mount_point;
  };
  const Row rows[] = {
      {"listed in fstab", image.root() + "/backup", image.root()},
      {"in a media folder", tree.Path("media/alice/STICK/b"), tree.Path("media/alice/STICK")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ProcessOutcome outcome = RunBatch(tree.Path("a"), row.destination, 0, fstab);
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
  }

  stick.Unmount();
  image.Unmount();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ProcessOutcome outcome = RunBatch(tree.Path("a"), row.destination, 0, fstab);
    EXPECT_EQ(outcome.exit_status, 2);
    EXPECT_EQ(outcome.err, "Drive not mounted: " + row.destination + "\n");
    EXPECT_EQ(NamesIn(row.mount_point), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace tandemark::testing
