// A run stops before it reads or writes anything when a root it reads from
// does not exist or a root lies on a drive that is not mounted; a missing root
// it only writes into is made.
#include "engine/roots/root_checks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/sync/sync_run.h"
#include "support/bind_mount.h"
#include "support/mounted_fs.h"
#include "support/pinned_time.h"
#include "support/recording_ui.h"
#include "support/temp_tree.h"

namespace tandemark {
namespace {

using testing::BindMount;
using testing::FsKind;
using testing::MountedFs;
using testing::RecordingUi;
using testing::TempTree;
using Lines = std::vector<std::string>;

// The text that stopped the run; empty when it ran.
std::string Outcome(const RunOptions& options) {
  // Each call gets a UI of its own, so nothing recorded in one run carries over to the next.
  RecordingUi ui;
  try {
    // The clock handed in returns one fixed time. RootUnavailable is the one exception turned into
    // text; another kind leaves this function and fails the test instead of passing for a stopped
    // run.
    RunSync(options, ui, [] { return testing::kPinned; });
  } catch (const RootUnavailable& error) {
    return error.what();
  }
  return "";
}

// Ticks the top folder "/", so files lying directly in a root, such as A/f.txt, belong to the run.
// The drive settings are left at their defaults; the test about mounts fills them in afterwards.
RunOptions OptionsOf(const std::string& root_a, const std::string& root_b, Direction direction) {
  RunOptions options;
  options.root_a = root_a;
  options.root_b = root_b;
  options.direction = direction;
  options.folders = {{"/", true}};
  return options;
}

// Each row runs against a tree holding A/f.txt and B/g.txt, then looks either for the copied file
// or for an unchanged listing. When syncing both ways each root is read from, so either one
// missing stops the run.
TEST(RootChecksTest, ARootTheRunReadsFromMustExistOneItWritesIntoIsMade) {
  struct Row {
    const char* name;
    const char* root_a;  // below the tree
    const char* root_b;
    Direction direction;
    char missing;      // the root named in the error; 0: the run goes ahead
    // Looked at only when the run goes ahead, so rows that stop leave it empty.
    const char* made;  // a copy the run makes
  };
  // With both roots missing, A to B names root A, because a missing B alone would have been made.
  // "A/f.txt/x" lies below a regular file and so can't exist, although its parent does.
  const Row rows[] = {
      {"A to B, root A missing", "gone", "B", Direction::kAToB, 'A', ""},
      {"A to B, root A below a file", "A/f.txt/x", "B", Direction::kAToB, 'A', ""},
      {"A to B, both missing", "gone", "new", Direction::kAToB, 'A', ""},
      {"B to A, root B missing", "A", "gone", Direction::kBToA, 'B', ""},
      {"both ways, root A missing", "gone", "B", Direction::kBoth, 'A', ""},
      {"both ways, root B missing", "A", "gone", Direction::kBoth, 'B', ""},
      {"A to B, root B missing", "A", "new/B", Direction::kAToB, 0, "new/B/f.txt"},
      {"B to A, root A missing", "new/A", "B", Direction::kBToA, 0, "new/A/g.txt"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new tree for each row: a run that goes ahead makes folders, which would change what
    // "missing" means for the rows after it.
    TempTree tree;
    tree.WriteFile("A/f.txt", "a");
    tree.WriteFile("B/g.txt", "b");
    const RunOptions options =
        OptionsOf(tree.Path(row.root_a), tree.Path(row.root_b), row.direction);
    // Taken after the setup and before the run, so a folder made by a run that should have stopped
    // shows up as a difference.
    const Lines before = tree.List();

    const std::string outcome = Outcome(options);

    if (row.missing == 0) {
      EXPECT_EQ(outcome, "");
      // For root B "new/B" neither "new" nor "new/B" exists beforehand, so finding new/B/f.txt
      // proves that the parents were made too and that the copy took place.
      EXPECT_TRUE(tree.Exists(row.made));
    } else {
      const std::string& root = row.missing == 'A' ? options.root_a : options.root_b;
      EXPECT_EQ(outcome, std::string("Root ") + row.missing + " not found: " + root);
      EXPECT_EQ(tree.List(), before);
    }
  }
}

// All rows share one tree, one fstab and one set of mounts. Rows that must stop compare the tree's
// listing before and after the run; rows that go ahead look for the copied f.txt in the target.
// Where mounting isn't possible, the rows that need it are left out and the test ends as skipped.
TEST(RootChecksTest, ARootOnADriveThatIsNotMountedStopsTheRunUntouched) {
  TempTree tree;
  tree.WriteFile("A/f.txt", "a");
  // An unmounted mount point is often an ordinary empty folder, so "usb" and "media/alice/STICK"
  // exist here and existence alone can't clear a root. The folders media/alice/GONE and
  // run/media/bob are left out on purpose for the rows that need them missing.
  for (const char* folder : {"usb", "my stick", "usb2", "media/alice/STICK", "media/alice/DRIVE",
                             "media/usb0", "run/media", "plain", "bound"}) {
    tree.MakeFolder(folder);
  }
  // A drive of its own, as a USB stick is: an image on a loop device.
  MountedFs image(FsKind::kExfat);
  // Stays empty only while every mount has worked. Otherwise it holds the first reason, which
  // decides below which rows are tried.
  std::string no_mount = image.skip_reason();
  // Declared after the tree and the image and therefore destroyed before them, so the binds go
  // while the folders they join still exist.
  std::vector<std::unique_ptr<BindMount>> binds;
  if (no_mount.empty()) {
    binds.push_back(std::make_unique<BindMount>(image.root(), tree.Path("media/alice/DRIVE")));
    // Mounts that keep the device of the folder above them.
    binds.push_back(std::make_unique<BindMount>(tree.Path("plain"), tree.Path("bound")));
    // Mounted directly below the media folder, at the level where a user's folder would otherwise
    // be.
    binds.push_back(std::make_unique<BindMount>(tree.Path("plain"), tree.Path("media/usb0")));
    for (const auto& bind : binds) {
      if (no_mount.empty()) no_mount = bind->failure();
    }
  }
  // The entries mix mount points in use, one not in use, and a swap line that has "none" in place
  // of a path. In fstab a space within a path is written as the octal escape \040, so
  // "my\040stick" has to match the folder "my stick".
  tree.WriteFile("fstab",
                 "# the system's own, mounted\n"
                 "UUID=0123-4567 / ext4 errors=remount-ro 0 1\n"
                 "proc /proc proc defaults 0 0\n"
                 "/dev/sda3 none swap sw 0 0\n"
                 "# removable, not mounted now\n"
                 "/dev/sdz1 " +
                     tree.Path("usb") +
                     " vfat noauto,user 0 0\n"
                     "/dev/sdz2 " +
                     tree.Path("my\\040stick") +
                     " exfat noauto 0 0\n"
                     "# mounted now\n"
                     "/dev/loop7 " +
                     image.root() + " exfat noauto 0 0\n" + tree.Path("plain") + " " +
                     tree.Path("bound") + " none bind 0 0\n");
  // Ways to name a place on a drive other than its path.
  std::filesystem::create_directory_symlink(tree.Path("usb"), tree.Path("usblink"));
  std::filesystem::create_directory_symlink(tree.Path("media/alice/STICK"), tree.Path("sticklink"));
  tree.MakeFolder("deep");
  std::filesystem::create_directory_symlink(tree.Path("plain"), tree.Path("deep/plainlink"));
  // The path is relative to the current folder, so it names usb/backup only as long as the working
  // directory stays the same until the run.
  const std::string relative =
      std::filesystem::relative(tree.Path("usb/backup"), std::filesystem::current_path());
  struct Row {
    const char* name;
    std::string root_a;
    std::string root_b;
    Direction direction;
    char unmounted;  // the root named in the error; 0: the run goes ahead
    bool needs_mount;
  };
  const std::string a = tree.Path("A");
  // The paths have to be resolved as the file system does it. In "deep/plainlink/../usb/./b" the
  // link leads to "plain", so ".." goes to the tree's top and the result is usb/b, an unmounted
  // drive; striking out "plainlink/.." as text would give deep/usb/b and miss it. Names are
  // compared by whole components: "usb2/b" begins with the letters of "usb" but isn't below it.
  const Row rows[] = {
      {"fstab mount point as root B", a, tree.Path("usb"), Direction::kAToB, 'B', false},
      {"below an fstab mount point", a, tree.Path("usb/backup"), Direction::kAToB, 'B', false},
      {"doubled and trailing slashes", a, tree.root() + "//usb/backup/", Direction::kAToB, 'B',
       false},
      {"fstab escapes a space", a, tree.Path("my stick/x"), Direction::kAToB, 'B', false},
      {"root A read from there", tree.Path("usb/docs"), tree.Path("B"), Direction::kAToB, 'A',
       false},
      {"root A written there", tree.Path("usb/docs"), a, Direction::kBToA, 'A', false},
      {"media drive folder missing", a, tree.Path("media/alice/GONE/b"), Direction::kAToB, 'B',
       false},
      {"media drive folder not a mount point", a, tree.Path("media/alice/STICK/b"),
       Direction::kAToB, 'B', false},
      {"media drive folder as root B", a, tree.Path("media/alice/STICK"), Direction::kAToB, 'B',
       false},
      {"media user folder missing", a, tree.Path("run/media/bob/STICK/b"), Direction::kAToB, 'B',
       false},
      {"a link to an fstab mount point", a, tree.Path("usblink"), Direction::kAToB, 'B', false},
      {"below a link to an fstab mount point", a, tree.Path("usblink/b"), Direction::kAToB, 'B',
       false},
      {"a link to a media drive folder", a, tree.Path("sticklink/b"), Direction::kAToB, 'B', false},
      {"a relative root", a, relative, Direction::kAToB, 'B', false},
      {"\"..\" into a mount point", a, tree.Path("plain/../usb/b"), Direction::kAToB, 'B', false},
      {"\"..\" out of a link", a, tree.Path("deep/plainlink/../usb/./b"), Direction::kAToB, 'B',
       false},
      {"a link to a folder on the system disk", a, tree.Path("deep/plainlink/b3"), Direction::kAToB,
       0, false},
      {"a name that begins as a mount point's", a, tree.Path("usb2/b"), Direction::kAToB, 0, false},
      {"a user's media folder itself", a, tree.Path("media/alice"), Direction::kAToB, 0, false},
      {"mounted image listed in fstab", a, image.root() + "/b", Direction::kAToB, 0, true},
      {"mounted image as a media drive", a, tree.Path("media/alice/DRIVE/b"), Direction::kAToB, 0,
       true},
      {"bind mount listed in fstab", a, tree.Path("bound/b1"), Direction::kAToB, 0, true},
      {"drive mounted as a media user folder", a, tree.Path("media/usb0/b2"), Direction::kAToB, 0,
       true},
  };
  // Rows that go ahead leave their copies in the shared tree. The paths through "bound",
  // "media/usb0" and "deep/plainlink" all end in "plain", so they use b1, b2 and b3; with one name
  // for all, a copy left by an earlier row would satisfy a later one.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.needs_mount && !no_mount.empty()) continue;
    RunOptions options = OptionsOf(row.root_a, row.root_b, row.direction);
    options.drives.fstab = tree.Path("fstab");
    // One media folder is given with a trailing slash and one without; both spellings have to
    // work.
    options.drives.media_folders = {tree.Path("media/"), tree.Path("run/media")};
    // Listed anew for each row, since earlier rows may have added files.
    const Lines before = tree.List();

    const std::string outcome = Outcome(options);

    if (row.unmounted == 0) {
      EXPECT_EQ(outcome, "");
      const std::string& target = row.direction == Direction::kAToB ? row.root_b : row.root_a;
      EXPECT_TRUE(std::filesystem::exists(target + "/f.txt"));
    } else {
      const std::string& root = row.unmounted == 'A' ? options.root_a : options.root_b;
      // The message repeats the root as it was given, not the place it resolves to: the row for
      // "usblink" expects the link's path, and the relative root stays relative.
      EXPECT_EQ(outcome, "Drive not mounted: " + root);
      EXPECT_EQ(tree.List(), before);
    }
  }
  // Comes last so that the rows without a mount are checked even on a machine that can't mount; a
  // skip at the top would lose them.
  if (!no_mount.empty()) GTEST_SKIP() << "the rows on mounted drives were not tried: " << no_mount;
}

}  // namespace
}  // namespace tandemark
