/*
 * Runs the functions of namespace fs against real files and checks what they leave on disk. A test
 * builds its own TempTree, shapes it with the small helpers at the top (links, fifos, sockets,
 * modes, a mounted ramfs), makes the call, and then looks with plain system calls or the tree's
 * own readers, so that the layer under test does not vouch for itself. The copy tests pass a
 * TransferFn, which runs after the copy has begun and before it is finished; that is where they
 * change files or fail on purpose. The umask, the working folder and mounts belong to the whole
 * process or machine, so guards put them back, and their tests must not run in parallel threads.
 * Tests that need a mount skip themselves where the process lacks the right.
 */
#include "engine/fs/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/fs/attributes.h"
#include "engine/fs/local/fs_local.h"
#include "engine/sync/sync_error.h"
#include "support/temp_tree.h"
#include "support/tree_snapshot.h"

namespace tandemark {
namespace {

using testing::PatternBytes;
using testing::Seconds;
using testing::TempTree;

// The extended attribute that holds the state a file had when its archive flag was cleared; a file
// without it counts as flagged. The tests both read it and plant values in it, so the name has to
// match the one the engine uses. Attributes under "user." need support from the file system but no
// special privilege.
constexpr char kStampName[] = "user.tandemark.archived";

// Sorted because a listing comes in directory order, which differs between file systems, while the
// expected lists are fixed. Duplicates are kept, so an entry listed twice makes a comparison fail.
std::vector<std::string> Names(const std::vector<fs::ListingEntry>& entries) {
  std::vector<std::string> names;
  for (const fs::ListingEntry& entry : entries) names.push_back(entry.name);
  std::sort(names.begin(), names.end());
  return names;
}

// Returns a copy, so the result may be used after a temporary listing passed as the argument is
// gone. Several callers use the arrow on the result without a check; that is sound only for a name
// known to be listed.
std::optional<fs::ListingEntry> Find(const std::vector<fs::ListingEntry>& entries,
                                     const std::string& name) {
  for (const fs::ListingEntry& entry : entries) {
    if (entry.name == name) return entry;
  }
  return std::nullopt;
}

// Uses lstat, so for a link it gives the link's own mode and not that of the file behind it. The
// mask 07777 keeps the permission, setuid, setgid and sticky bits and drops the file type. If the
// call fails, the test is marked failed and the zeroed struct gives mode 0.
mode_t ModeOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

// The mode is set exactly as given, since chmod ignores the umask. As in the other helpers here, a
// failed ASSERT returns from the helper alone: the test is marked failed but its body goes on.
void ChangeMode(const std::string& path, mode_t mode) {
  ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

void MakeFifo(const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0) << path; }

void MakeSocket(const std::string& path) {
  // Binding is what makes the socket file. It stays on disk after the descriptor is closed,
  // because only an unlink removes it, and so the test gets an entry of that kind without a
  // running server.
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address holds the path in a small fixed array. The strict comparison leaves one byte for
  // the terminating NUL that strcpy writes, so a temporary folder with a very long path ends here
  // instead of overrunning the array.
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
  close(fd);
}

// False where the process may not make device nodes.
bool MakeDevice(const std::string& path) {
  return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
}

// Takes its arguments in the order of symlink: first what the link says, then where it lies. The
// text is stored unchecked and resolved from the link's own folder, which is why tests write
// "../outside/kept" for a link in "target", and why a link to nothing can be made.
void MakeLink(const std::string& to, const std::string& path) {
  ASSERT_EQ(symlink(to.c_str(), path.c_str()), 0) << path;
}

// Gives no value for every failure alike: no such attribute, a file system without them, a missing
// file, or a value longer than the 128 bytes of the buffer. The value has no terminating NUL, so
// the string is built from the returned length.
std::optional<std::string> StoredStamp(const std::string& path) {
  char value[128];
  const ssize_t length = getxattr(path.c_str(), kStampName, value, sizeof value);
  if (length < 0) return std::nullopt;
  return std::string(value, static_cast<size_t>(length));
}

// Works out the stamp separately from the engine, as modification time in nanoseconds, a colon and
// the size. A file of 5 bytes modified at second 1700000000 gives "1700000000000000000:5". The
// seconds are widened to 64 bits before the multiplication, whose result would not fit in 32.
std::string ExpectedStamp(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(stat(path.c_str(), &status), 0);
  return std::to_string(int64_t{status.st_mtim.tv_sec} * 1'000'000'000 + status.st_mtim.tv_nsec) +
         ":" + std::to_string(status.st_size);
}

// Every ".tandemark-" file left anywhere in the tree.
std::vector<std::string> Leftovers(const TempTree& tree) {
  std::vector<std::string> leftovers;
  for (const std::string& path : tree.List()) {
    // The tree lists folders with a slash at the end, so the search starts one character before
    // the last. For "a/b/" it starts at index 2, finds the slash at index 1 and gives the name
    // "b/". For a path of one character the subtraction wraps to a huge position, which rfind
    // takes as the end of the string.
    const size_t slash = path.rfind('/', path.size() - 2);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.starts_with(".tandemark-")) leftovers.push_back(path);
  }
  return leftovers;
}

// --- ListFolder ---

TEST(ListFolderTest, MissingFolderYieldsNothing) {
  const TempTree tree;
  EXPECT_TRUE(fs::ListFolder(tree.Path("absent"), true, true).empty());
  // A plain file given as the folder is treated like a missing one: the result is an empty list
  // and not an exception.
  tree.WriteFile("file", "x");
  EXPECT_TRUE(fs::ListFolder(tree.Path("file"), true, true).empty());
}

TEST(ListFolderTest, ListsFilesAndFoldersWithSizeAndTimeInDirectoryOrder) {
  const TempTree tree;
  tree.WriteFile("alpha.txt", "12345", Seconds(1'600'000'000) + 123'456'789);
  tree.WriteFile("beta", "");
  tree.MakeFolder("sub");
  tree.WriteFile("sub/inner", "not listed");
  tree.SetModified("sub", Seconds(1'500'000'000) + 7);

  const std::vector<fs::ListingEntry> entries = fs::ListFolder(tree.root(), true, false);

  // The expected order is read straight from the directory, since the listing promises that order
  // and no sorting. Nothing may be created or removed in the tree between the two reads, or the
  // orders could differ for no fault of the listing.
  std::vector<std::string> disk_order;
  DIR* dir = opendir(tree.root().c_str());
  ASSERT_NE(dir, nullptr);
  while (const dirent* item = readdir(dir)) {
    const std::string name = item->d_name;
    if (name != "." && name != "..") disk_order.push_back(name);
  }
  closedir(dir);
  std::vector<std::string> listed_order;
  for (const fs::ListingEntry& entry : entries) listed_order.push_back(entry.name);
  EXPECT_EQ(listed_order, disk_order);

  const auto alpha = Find(entries, "alpha.txt");
  ASSERT_TRUE(alpha);
  // The last argument of ListFolder was false, so the archive flag is not looked up. That leaves
  // the word at zero for an ordinary writable file, even though its flag was never cleared.
  EXPECT_EQ(alpha->attributes, 0u);
  EXPECT_EQ(alpha->size, 5u);
  EXPECT_EQ(alpha->modified_ns, Seconds(1'600'000'000) + 123'456'789);
  EXPECT_FALSE(alpha->is_link);
  const auto beta = Find(entries, "beta");
  ASSERT_TRUE(beta);
  EXPECT_EQ(beta->size, 0u);
  const auto sub = Find(entries, "sub");
  ASSERT_TRUE(sub);
  EXPECT_EQ(sub->attributes, kFolderAttribute);
  // A folder's size is given as 0, not as the size the file system keeps for the directory itself.
  EXPECT_EQ(sub->size, 0u);
  EXPECT_EQ(sub->modified_ns, Seconds(1'500'000'000) + 7);
}

TEST(ListFolderTest, HiddenByDotNameOrByTheHiddenFile) {
  const TempTree tree;
  // CR LF ends, a blank line, a name with leading spaces and no final newline.
  tree.WriteFile(".hidden", "secret\r\n\r\n\nlisted folder\n  spaced\nlast");
  const std::vector<std::string> names = {".dot", "secret", "spaced",  "  spaced",
                                          "last", "plain",  "secret\r"};
  for (const std::string& name : names) tree.WriteFile(name, "x");
  tree.MakeFolder("listed folder");
  tree.MakeFolder(".dotfolder");

  struct Row {
    const char* name;
    bool hidden;
  };
  // The list above hides five names, and the rows show how its lines are cut. The CR before a line
  // feed belongs to the line end, so "secret" is hidden and a file really called "secret\r" is
  // not. Leading spaces belong to the name, so "  spaced" is hidden and "spaced" is not. Blank
  // lines name nothing, and the last line counts without a line feed. The other hidden rows follow
  // from a leading dot.
  const Row rows[] = {
      {".dot", true},          {".dotfolder", true}, {".hidden", true}, {"secret", true},
      {"listed folder", true}, {"  spaced", true},   {"last", true},    {"spaced", false},
      {"plain", false},        {"secret\r", false},
  };
  const std::vector<fs::ListingEntry> all = fs::ListFolder(tree.root(), true, false);
  const std::vector<fs::ListingEntry> visible = fs::ListFolder(tree.root(), false, false);
  // Seven files, two folders and the hidden file itself make the ten rows, so an entry without a
  // row would show up here.
  EXPECT_EQ(all.size(), std::size(rows));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto entry = Find(all, row.name);
    ASSERT_TRUE(entry);
    EXPECT_EQ((entry->attributes & kHiddenAttribute) != 0, row.hidden);
    EXPECT_EQ(Find(visible, row.name).has_value(), !row.hidden);
  }
  // The bool form and the enum form must mean the same: true stands for kMarked and false for
  // kLeftOut. The third value, kUnmarked, has no bool and is tested on its own below.
  EXPECT_EQ(Names(fs::ListFolder(tree.root(), fs::HiddenEntries::kMarked, false)), Names(all));
  EXPECT_EQ(Names(fs::ListFolder(tree.root(), fs::HiddenEntries::kLeftOut, false)), Names(visible));
}

TEST(ListFolderTest, UnmarkedHiddenEntriesAreListedWithoutTheBit) {
  const TempTree tree;
  tree.WriteFile(".hidden", "secret\n");
  tree.WriteFile("secret", "x", Seconds(1'400'000'000) + 3);
  tree.WriteFile(".dot", "xy");
  tree.WriteFile("plain", "xyz");
  // Gives one entry the read-only bit, so the comparison below can show that dropping the hidden
  // bit leaves the others in place. The archive bit takes part as well, because both listings ask
  // for it.
  ChangeMode(tree.Path("plain"), 0444);
  tree.MakeFolder(".dotfolder");
  const std::vector<fs::ListingEntry> marked = fs::ListFolder(tree.root(), true, true);
  const std::vector<fs::ListingEntry> unmarked =
      fs::ListFolder(tree.root(), fs::HiddenEntries::kUnmarked, true);
  // This must stop the test when it fails: the loop looks up each unmarked name in the marked list
  // and uses the result without checking that it was found.
  ASSERT_EQ(Names(unmarked), Names(marked));
  for (const fs::ListingEntry& entry : unmarked) {
    SCOPED_TRACE(entry.name);
    const auto same = Find(marked, entry.name);
    EXPECT_EQ(entry.attributes & kHiddenAttribute, 0u);
    EXPECT_EQ(entry.attributes, same->attributes & ~kHiddenAttribute);
    EXPECT_EQ(entry.size, same->size);
    EXPECT_EQ(entry.modified_ns, same->modified_ns);
  }
}

TEST(ListFolderTest, HiddenFileThatIsNoRegularFileIsNotRead) {
  const TempTree tree;
  tree.WriteFile("plain", "x");
  // Opening a fifo for reading blocks until somebody opens it for writing. A listing that opened
  // this without looking at its kind would hang the test instead of failing it.
  MakeFifo(tree.Path(".hidden"));
  EXPECT_EQ(Names(fs::ListFolder(tree.root(), false, false)), std::vector<std::string>{"plain"});
}

TEST(ListFolderTest, SpecialFilesAndBrokenLinksAreLeftOut) {
  const TempTree tree;
  tree.WriteFile("file", "content", Seconds(1'400'000'000) + 42);
  tree.MakeFolder("folder");
  MakeFifo(tree.Path("fifo"));
  MakeSocket(tree.Path("socket"));
  MakeLink("nowhere", tree.Path("dangling"));
  // These two links lead to each other, so following either ends in the error for too many links.
  // Both must drop out of the listing without spoiling the rest.
  MakeLink("loop_b", tree.Path("loop_a"));
  MakeLink("loop_a", tree.Path("loop_b"));
  MakeLink("fifo", tree.Path("link_to_fifo"));
  MakeLink("folder", tree.Path("link_to_folder"));
  MakeLink("file", tree.Path("link_to_file"));
  // Resolves to the listed folder itself. It appears as a folder because a listing covers one
  // level and does not descend; code that walks down has to look at is_link or it would go round
  // for ever.
  MakeLink(".", tree.Path("link_to_self"));
  // Written in sorted order, as Names returns it. The list stays the same whether or not the
  // device below can be made, because neither a device nor a link to one belongs in the result.
  std::vector<std::string> expected = {"file", "folder", "link_to_file", "link_to_folder",
                                       "link_to_self"};
  if (MakeDevice(tree.Path("device"))) MakeLink("device", tree.Path("link_to_device"));

  const std::vector<fs::ListingEntry> entries = fs::ListFolder(tree.root(), true, true);
  EXPECT_EQ(Names(entries), expected);

  const auto to_folder = Find(entries, "link_to_folder");
  ASSERT_TRUE(to_folder);
  EXPECT_EQ(to_folder->attributes, kFolderAttribute);
  EXPECT_TRUE(to_folder->is_link);
  const auto to_self = Find(entries, "link_to_self");
  ASSERT_TRUE(to_self);
  EXPECT_EQ(to_self->attributes, kFolderAttribute);
  const auto to_file = Find(entries, "link_to_file");
  ASSERT_TRUE(to_file);
  EXPECT_TRUE(to_file->is_link);
  // Size and time are those of the file behind the link: "content" has 7 bytes. The size of the
  // link itself would be 4, the length of the text "file".
  EXPECT_EQ(to_file->size, 7u);
  EXPECT_EQ(to_file->modified_ns, Seconds(1'400'000'000) + 42);
  // Only the folder bit is checked, because this listing asked for the archive flag and a file
  // that was never cleared carries it.
  EXPECT_EQ(to_file->attributes & kFolderAttribute, 0u);
  EXPECT_FALSE(Find(entries, "folder")->is_link);
}

TEST(ListFolderTest, ReadOnlyIsTheMissingOwnerWriteBit) {
  const TempTree tree;
  struct Row {
    const char* name;
    mode_t mode;
    bool read_only;
  };
  // The rule looks at the owner's write bit, 0200, and at nothing else. Mode 0464 is read-only
  // although the group may write, and 0200 is not read-only although nobody may read it. It does
  // not ask what the present process may do, so the answers are the same when the tests run as
  // root.
  const Row rows[] = {
      {"all_read", 0444, true},        {"normal", 0644, false}, {"owner_write_only", 0200, false},
      {"group_may_write", 0464, true}, {"nothing", 0000, true}, {"executable", 0755, false},
  };
  for (const Row& row : rows) {
    tree.WriteFile(row.name, "x");
    ChangeMode(tree.Path(row.name), row.mode);
  }
  tree.MakeFolder("locked_folder");
  ChangeMode(tree.Path("locked_folder"), 0555);

  const std::vector<fs::ListingEntry> entries = fs::ListFolder(tree.root(), true, false);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto entry = Find(entries, row.name);
    ASSERT_TRUE(entry);
    EXPECT_EQ((entry->attributes & kReadOnlyAttribute) != 0, row.read_only);
    EXPECT_EQ(entry->attributes & (kSystemAttribute | kHiddenAttribute | kArchiveAttribute), 0u);
  }
  EXPECT_EQ(Find(entries, "locked_folder")->attributes, kFolderAttribute | kReadOnlyAttribute);
}

TEST(ListFolderTest, ArchiveFlagFollowsTheStoredStamp) {
  const TempTree tree;
  tree.WriteFile("file", "first", Seconds(1'700'000'000));
  tree.MakeFolder("folder");
  const std::string path = tree.Path("file");
  // Lists the folder afresh on each call, so it sees the disk as it is now. It also checks that
  // LookUp comes to the same answer as the listing, which covers both ways of reading the flag at
  // each step of the test.
  auto archived = [&] {
    const auto entry = Find(fs::ListFolder(tree.root(), true, true), "file");
    EXPECT_TRUE(entry);
    EXPECT_EQ((fs::LookUp(path).attributes & kArchiveAttribute) != 0,
              (entry->attributes & kArchiveAttribute) != 0);
    return (entry->attributes & kArchiveAttribute) != 0;
  };

  EXPECT_TRUE(archived()) << "a file never cleared carries the flag";
  EXPECT_EQ(Find(fs::ListFolder(tree.root(), true, false), "file")->attributes, 0u)
      << "not read unless asked for";
  EXPECT_EQ(Find(fs::ListFolder(tree.root(), true, true), "folder")->attributes, kFolderAttribute);

  // A word without the archive bit clears the flag, and clearing means writing the present time
  // and size into the stamp. The flag is not a stored bit: it is off only while the stamp still
  // matches the file.
  ASSERT_TRUE(fs::SetAttributes(path, 0));
  EXPECT_EQ(StoredStamp(path), "1700000000000000000:5");
  EXPECT_FALSE(archived());

  // One nanosecond is enough. The file's time no longer equals the one in the stamp, so the flag
  // is back without anything having set it.
  tree.SetModified("file", Seconds(1'700'000'000) + 1);
  EXPECT_TRUE(archived()) << "a new modification time";
  ASSERT_TRUE(fs::SetAttributes(path, 0));
  EXPECT_FALSE(archived());

  // The time is the one just stamped, so the size alone, now 14 bytes instead of 5, has to bring
  // the flag back. This is the case of a file rewritten within the resolution of its clock or with
  // its time restored.
  tree.WriteFile("file", "longer content", Seconds(1'700'000'000) + 1);
  EXPECT_TRUE(archived()) << "a new size at the same time";
  ASSERT_TRUE(fs::SetAttributes(path, 0));
  EXPECT_EQ(StoredStamp(path), ExpectedStamp(path));
  EXPECT_FALSE(archived());

  // Setting the flag removes the stamp. Setting it again finds nothing to remove, and that must
  // still count as success.
  ASSERT_TRUE(fs::SetAttributes(path, kArchiveAttribute));
  EXPECT_EQ(StoredStamp(path), std::nullopt);
  EXPECT_TRUE(archived());
  EXPECT_TRUE(fs::SetAttributes(path, kArchiveAttribute)) << "setting it twice is fine";
}

TEST(ListFolderTest, ArchiveFlagWithAStampOfAnotherForm) {
  const TempTree tree;
  tree.WriteFile("file", "abc", Seconds(10));
  const std::string path = tree.Path("file");
  const std::string long_value(200, '7');
  // The stamp is compared as a whole, so a value that merely begins with the right text, such as
  // the one with a space at the end, does not clear the flag. Values that are foreign or too long
  // count the same way: in doubt a file is flagged, which at worst means handling it once more.
  for (const std::string& value :
       {std::string("10000000000:3 "), std::string("garbage"), std::string(), long_value}) {
    SCOPED_TRACE(value);
    ASSERT_EQ(setxattr(path.c_str(), kStampName, value.data(), value.size(), 0), 0);
    EXPECT_NE(fs::LookUp(path).attributes & kArchiveAttribute, 0u);
  }
  // The counter-check: 10 seconds are 10000000000 nanoseconds and "abc" has 3 bytes. It shows that
  // the values above were turned down for their form and not because planted stamps are ignored.
  const std::string exact = "10000000000:3";
  ASSERT_EQ(setxattr(path.c_str(), kStampName, exact.data(), exact.size(), 0), 0);
  EXPECT_EQ(fs::LookUp(path).attributes & kArchiveAttribute, 0u);
}

// A ramfs mounted on a folder of the tree: a file system without user
// extended attributes.
class RamfsMount {
 public:
  // Mounting needs administrator rights. A refusal is only remembered, so a test has to ask
  // mounted() before it relies on the file system; otherwise it would be working in an ordinary
  // folder of the tree.
  explicit RamfsMount(const std::string& folder) : folder_(folder) {
    mounted_ = mount("none", folder.c_str(), "ramfs", 0, nullptr) == 0;
  }
  ~RamfsMount() {
    // Declare the mount after its TempTree. Objects are destroyed in reverse order, so the ramfs
    // is then unmounted before the tree goes about removing the folder under it.
    if (mounted_) umount(folder_.c_str());
  }
  // A copy would unmount the same folder a second time when destroyed.
  RamfsMount(const RamfsMount&) = delete;
  RamfsMount& operator=(const RamfsMount&) = delete;

  bool mounted() const { return mounted_; }

 private:
  std::string folder_;
  bool mounted_ = false;
};

TEST(ListFolderTest, WithoutExtendedAttributesEveryFileIsArchived) {
  const TempTree tree;
  tree.MakeFolder("ramfs");
  const RamfsMount ramfs(tree.Path("ramfs"));
  if (!ramfs.mounted()) GTEST_SKIP() << "mounting a ramfs needs more privileges";
  tree.WriteFile("ramfs/file", "content");
  const std::string path = tree.Path("ramfs/file");

  // Without extended attributes there is nowhere to keep a stamp. Clearing therefore reports
  // success and changes nothing, and the file goes on being flagged, as the next checks show. A
  // caller cannot take true to mean that the flag is now off.
  EXPECT_TRUE(fs::SetAttributes(path, 0)) << "clearing does nothing, and that is no failure";
  EXPECT_NE(
      Find(fs::ListFolder(tree.Path("ramfs"), true, true), "file")->attributes & kArchiveAttribute,
      0u);
  EXPECT_NE(fs::LookUp(path).attributes & kArchiveAttribute, 0u);
  EXPECT_TRUE(fs::SetAttributes(path, kArchiveAttribute));

  // A copy onto such a file system has to work too, so nothing in CopyFile may depend on writing
  // attributes at the target.
  tree.WriteFile("source", "copied in");
  ASSERT_TRUE(fs::CopyFile(tree.Path("source"), tree.Path("ramfs/copy")).ok);
  EXPECT_EQ(tree.ReadFile("ramfs/copy"), "copied in");
}

// --- ListFolderNames ---

TEST(ListFolderNamesTest, RealFoldersOnlyInDirectoryOrder) {
  const TempTree tree;
  tree.WriteFile(".hidden", "listed\r\n\n");
  // The last name makes two levels, "sub" and "deeper". The deeper one must not appear in the
  // listing of the root, and it is what the link to "sub" shows at the end.
  for (const char* folder : {"one", "two", ".dot", "listed", "sub/deeper"}) tree.MakeFolder(folder);
  tree.WriteFile("file", "x");
  MakeFifo(tree.Path("fifo"));
  MakeLink("sub", tree.Path("link_to_folder"));
  MakeLink("nowhere", tree.Path("dangling"));

  std::vector<std::string> folders_on_disk;
  // The order expected is taken from ListFolder, since both calls promise directory order. Links
  // are left out here by is_link because, unlike ListFolder, ListFolderNames does not report a
  // link to a folder.
  for (const fs::ListingEntry& entry : fs::ListFolder(tree.root(), true, false)) {
    if (entry.attributes & kFolderAttribute && !entry.is_link)
      folders_on_disk.push_back(entry.name);
  }
  EXPECT_EQ(fs::ListFolderNames(tree.root(), true), folders_on_disk);
  auto sorted = [](std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
  };
  EXPECT_EQ(sorted(fs::ListFolderNames(tree.root(), true)),
            (std::vector<std::string>{".dot", "listed", "one", "sub", "two"}));
  // The slash at the end of the path must not matter. With false, ".dot" goes because of its name
  // and "listed" because of the hidden file, whose line ends in CR LF.
  EXPECT_EQ(sorted(fs::ListFolderNames(tree.root() + "/", false)),
            (std::vector<std::string>{"one", "sub", "two"}));
  EXPECT_TRUE(fs::ListFolderNames(tree.Path("absent"), true).empty());
  EXPECT_TRUE(fs::ListFolderNames(tree.Path("file"), true).empty());
  EXPECT_EQ(fs::ListFolderNames(tree.Path("link_to_folder"), true),
            std::vector<std::string>{"deeper"})
      << "a link given as the folder itself is followed";
}

// --- LookUp ---

TEST(LookUpTest, AgreesWithTheListingForEveryKindOfEntry) {
  const TempTree tree;
  tree.WriteFile(".hidden", "listed\n");
  tree.WriteFile("listed", "hidden by the list", Seconds(3));
  tree.WriteFile(".dot", "x", Seconds(4) + 5);
  tree.WriteFile("plain", "plain content", Seconds(5) + 6);
  ChangeMode(tree.Path("plain"), 0444);
  tree.MakeFolder("folder");
  MakeLink("plain", tree.Path("link_to_file"));
  MakeLink("folder", tree.Path("link_to_folder"));
  // Clears one flag so that the comparison covers a cleared file beside flagged ones. The result
  // is not checked: where stamps cannot be stored the file stays flagged, and the two calls must
  // still agree on that.
  fs::SetAttributes(tree.Path("listed"), 0);

  const std::vector<fs::ListingEntry> entries = fs::ListFolder(tree.root(), true, true);
  ASSERT_EQ(entries.size(), 7u);
  for (const fs::ListingEntry& listed : entries) {
    SCOPED_TRACE(listed.name);
    const fs::ListingEntry looked_up = fs::LookUp(tree.Path(listed.name));
    EXPECT_EQ(looked_up.name, listed.name);
    EXPECT_EQ(looked_up.attributes, listed.attributes);
    EXPECT_EQ(looked_up.size, listed.size);
    EXPECT_EQ(looked_up.modified_ns, listed.modified_ns);
    EXPECT_EQ(looked_up.is_link, listed.is_link);
  }
  // Slashes at the end are cut before the name is taken; taking what follows the last slash would
  // give an empty name. Doubled slashes inside a path are accepted as well.
  EXPECT_EQ(fs::LookUp(tree.Path("folder/")).name, "folder");
  EXPECT_EQ(fs::LookUp(tree.Path("folder/")).attributes, kFolderAttribute);
  EXPECT_EQ(fs::LookUp(tree.root() + "//plain").size, 13u);
}

TEST(LookUpTest, RelativePathSeesTheHiddenFileOfTheWorkingFolder) {
  const TempTree tree;
  tree.WriteFile(".hidden", "name\n");
  tree.WriteFile("name", "x");
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  // The path given to LookUp has no folder part, so the hidden file that counts is the one in the
  // working folder. The working folder belongs to the whole process, so it is put back straight
  // after the call and before the results are checked.
  ASSERT_EQ(chdir(tree.root().c_str()), 0);
  const fs::ListingEntry entry = fs::LookUp("name");
  ASSERT_EQ(chdir(previous), 0);
  EXPECT_EQ(entry.name, "name");
  EXPECT_NE(entry.attributes & kHiddenAttribute, 0u);
}

TEST(LookUpTest, FailureRaisesTheSystemErrorText) {
  const TempTree tree;
  tree.WriteFile("file", "x");
  MakeLink("nowhere", tree.Path("dangling"));
  MakeLink("loop", tree.Path("loop"));
  struct Row {
    const char* name;
    std::string path;
    const char* text;
  };
  // The message is made of the number, a CR LF and the system's text for it. Numbers and texts are
  // those of Linux in the default locale: 2 is ENOENT, 20 is ENOTDIR and 40 is ELOOP. A dangling
  // link reads like a missing file because LookUp follows links.
  const Row rows[] = {
      {"missing", tree.Path("absent"), "System Error.  Code: 2.\r\nNo such file or directory"},
      {"below a file", tree.Path("file/x"), "System Error.  Code: 20.\r\nNot a directory"},
      {"dangling link", tree.Path("dangling"),
       "System Error.  Code: 2.\r\nNo such file or directory"},
      {"link loop", tree.Path("loop"),
       "System Error.  Code: 40.\r\nToo many levels of symbolic links"},
      {"empty", "", "System Error.  Code: 2.\r\nNo such file or directory"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    try {
      fs::LookUp(row.path);
      // Reached only when the call returned normally. Without this line a LookUp that raised
      // nothing would pass unnoticed, since the check sits in the handler.
      ADD_FAILURE() << "no error raised";
    } catch (const SyncError& error) {
      EXPECT_STREQ(error.what(), row.text);
    }
  }
}

// --- FileExists, FolderExists, ShortPath ---

TEST(ExistsTest, FilesAndFoldersTellApart) {
  const TempTree tree;
  tree.WriteFile("file", "x");
  tree.MakeFolder("folder");
  MakeLink("file", tree.Path("link_to_file"));
  MakeLink("folder", tree.Path("link_to_folder"));
  MakeLink("nowhere", tree.Path("dangling"));
  MakeFifo(tree.Path("fifo"));
  struct Row {
    const char* name;
    std::string path;
    bool file;
    bool folder;
  };
  // Both questions follow links and ask for a kind, not for mere existence: a fifo exists but
  // answers no twice. A slash at the end demands a folder, so "file/" is neither, while "folder/"
  // is still a folder.
  const Row rows[] = {
      {"file", tree.Path("file"), true, false},
      {"file with slash", tree.Path("file/"), false, false},
      {"folder", tree.Path("folder"), false, true},
      {"folder with slash", tree.Path("folder/"), false, true},
      {"doubled slash", tree.root() + "//folder", false, true},
      {"link to file", tree.Path("link_to_file"), true, false},
      {"link to folder", tree.Path("link_to_folder"), false, true},
      {"dangling link", tree.Path("dangling"), false, false},
      {"fifo", tree.Path("fifo"), false, false},
      {"missing", tree.Path("absent"), false, false},
      {"empty", "", false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(fs::FileExists(row.path), row.file);
    EXPECT_EQ(fs::FolderExists(row.path), row.folder);
  }
}

TEST(ShortPathTest, ThePathItselfWhenItExists) {
  const TempTree tree;
  tree.WriteFile("file name.txt", "x");
  EXPECT_EQ(fs::ShortPath(tree.Path("file name.txt")), tree.Path("file name.txt"));
  // The path comes back letter for letter, including the slash at the end; nothing is shortened or
  // tidied. A missing path gives an empty string and not an error.
  EXPECT_EQ(fs::ShortPath(tree.root() + "/"), tree.root() + "/");
  EXPECT_EQ(fs::ShortPath(tree.Path("absent")), "");
}

// --- CreateFolderPath, CreateFolder ---

class UmaskGuard {
 public:
  // The call to umask sets the new mask and returns the old one, so one call does both. The mask
  // applies to the whole process: files the test itself makes while the guard lives are affected
  // too.
  explicit UmaskGuard(mode_t mask) : previous_(umask(mask)) {}
  ~UmaskGuard() { umask(previous_); }

 private:
  mode_t previous_;
};

// Changes the working folder for as long as it lives. Declare it after the TempTree it points
// into, so that the process has left the folder before the tree is removed. Relative paths given
// to other calls in that time start from the new folder.
class WorkingFolderGuard {
 public:
  explicit WorkingFolderGuard(const std::string& folder) {
    EXPECT_NE(getcwd(previous_, sizeof previous_), nullptr);
    EXPECT_EQ(chdir(folder.c_str()), 0);
  }
  ~WorkingFolderGuard() { EXPECT_EQ(chdir(previous_), 0); }

 private:
  char previous_[4096] = {};
};

TEST(CreateFolderPathTest, CreatesEveryMissingLevelWithDefaultBits) {
  const TempTree tree;
  // Folders are asked for with 0777, and the mask takes its bits away: 0777 without 027 is 0750,
  // the mode expected of all three levels. Fixing the mask makes the result independent of the
  // user's own setting.
  const UmaskGuard mask(027);
  EXPECT_TRUE(fs::CreateFolderPath(tree.root() + "//one/two//three/"));
  EXPECT_EQ(tree.List(), (std::vector<std::string>{"one/", "one/two/", "one/two/three/"}));
  for (const char* folder : {"one", "one/two", "one/two/three"}) {
    EXPECT_EQ(ModeOf(tree.Path(folder)), 0750u) << folder;
  }
  EXPECT_TRUE(fs::CreateFolderPath(tree.Path("one/two"))) << "existing already";
  EXPECT_TRUE(fs::CreateFolderPath("/"));
}

TEST(CreateFolderPathTest, FollowsALinkToAFolder) {
  const TempTree tree;
  tree.MakeFolder("real");
  MakeLink("real", tree.Path("link"));
  EXPECT_TRUE(fs::CreateFolderPath(tree.Path("link/new")));
  EXPECT_TRUE(tree.Exists("real/new"));
}

TEST(CreateFolderPathTest, FileInTheWayGivesFalse) {
  const TempTree tree;
  tree.WriteFile("blocker", "x");
  EXPECT_FALSE(fs::CreateFolderPath(tree.Path("blocker/below/deeper")));
  // The path exists but is a file, so the answer is false. True means that a folder is there
  // afterwards, whether or not this call made it.
  EXPECT_FALSE(fs::CreateFolderPath(tree.Path("blocker")));
  EXPECT_EQ(tree.List(), std::vector<std::string>{"blocker"});
}

TEST(CreateFolderPathTest, RelativePathWithMissingFirstLevelRaises) {
  const TempTree tree;
  tree.MakeFolder("have");
  const WorkingFolderGuard working(tree.root());
  // A relative path whose first level is missing raises an exception, where other failures give
  // false. The rule is about the first level alone: below "have", which exists, two new levels are
  // made without complaint. The listing at the end shows that "new" was not created before the
  // exception was raised.
  for (const char* path : {"new", "new/deeper", "new//deeper/", ""}) {
    SCOPED_TRACE(path);
    try {
      fs::CreateFolderPath(path);
      ADD_FAILURE() << "no error raised";
    } catch (const SyncError& error) {
      EXPECT_STREQ(error.what(), "Unable to create directory");
    }
  }
  EXPECT_TRUE(fs::CreateFolderPath("have/made/too"));
  EXPECT_TRUE(fs::CreateFolderPath("have"));
  EXPECT_EQ(tree.List(), (std::vector<std::string>{"have/", "have/made/", "have/made/too/"}));
}

TEST(CreateFolderTest, OneLevelOnly) {
  const TempTree tree;
  const UmaskGuard mask(022);
  EXPECT_TRUE(fs::CreateFolder(tree.Path("level")));
  EXPECT_EQ(ModeOf(tree.Path("level")), 0755u);
  // Here an existing folder gives false, while CreateFolderPath gives true for it. The two cannot
  // be swapped without looking at how the caller uses the result.
  EXPECT_FALSE(fs::CreateFolder(tree.Path("level"))) << "exists already";
  EXPECT_FALSE(fs::CreateFolder(tree.Path("missing/level")));
  EXPECT_EQ(tree.List(), std::vector<std::string>{"level/"});
}

// --- GetAttributes, SetAttributes ---

TEST(AttributesTest, GetGivesTheWordOrZero) {
  const TempTree tree;
  tree.WriteFile(".dot", "x");
  tree.MakeFolder("folder");
  EXPECT_EQ(fs::GetAttributes(tree.Path("folder")), kFolderAttribute);
  EXPECT_EQ(fs::GetAttributes(tree.Path(".dot")), kHiddenAttribute | kArchiveAttribute);
  // A missing path gives 0 where LookUp would raise.
  EXPECT_EQ(fs::GetAttributes(tree.Path("absent")), 0u);
}

TEST(AttributesTest, ReadOnlyMapsToTheWritePermissions) {
  const TempTree tree;
  struct Row {
    const char* name;
    mode_t before;
    uint32_t word;
    mode_t after;
  };
  // The mode is touched only when the read-only state has to change. Setting takes all write bits
  // away, 0666 without 0222 giving 0444, but a file whose owner cannot write already counts as
  // set, so 0464 keeps its group bit. Clearing adds the owner's bit alone: 0400 becomes 0600. A
  // cleared file may thus have fewer write bits than it had before being set.
  const Row rows[] = {
      {"set removes owner write", 0644, kReadOnlyAttribute, 0444},
      {"set removes every write", 0666, kReadOnlyAttribute, 0444},
      {"set keeps execute", 0775, kReadOnlyAttribute, 0555},
      {"clear adds owner write", 0444, 0, 0644},
      {"clear adds owner write only", 0400, 0, 0600},
      {"clear leaves a writable file", 0640, 0, 0640},
      {"set on read-only stays", 0444, kReadOnlyAttribute, 0444},
      {"set on read-only keeps other write bits", 0464, kReadOnlyAttribute, 0464},
      {"hidden and system do nothing", 0644, kHiddenAttribute | kSystemAttribute, 0644},
      {"folder bit does nothing", 0644, kFolderAttribute, 0644},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    tree.WriteFile("file", "x");
    ChangeMode(tree.Path("file"), row.before);
    // The archive bit is added so that the call does not also store a stamp; the rows are about
    // permissions alone.
    EXPECT_TRUE(fs::SetAttributes(tree.Path("file"), row.word | kArchiveAttribute));
    EXPECT_EQ(ModeOf(tree.Path("file")), row.after);
    EXPECT_EQ(fs::GetAttributes(tree.Path("file")) & (kHiddenAttribute | kSystemAttribute), 0u);
  }
}

TEST(AttributesTest, FolderTakesReadOnlyButNoStamp) {
  const TempTree tree;
  tree.MakeFolder("folder");
  ChangeMode(tree.Path("folder"), 0755);
  EXPECT_TRUE(fs::SetAttributes(tree.Path("folder"), kFolderAttribute | kReadOnlyAttribute));
  EXPECT_EQ(ModeOf(tree.Path("folder")), 0555u);
  // The word lacks the archive bit, which on a file would store a stamp. On a folder it must not,
  // as the check of the stamp below shows.
  EXPECT_TRUE(fs::SetAttributes(tree.Path("folder"), kFolderAttribute));
  EXPECT_EQ(ModeOf(tree.Path("folder")), 0755u);
  EXPECT_EQ(StoredStamp(tree.Path("folder")), std::nullopt);
}

TEST(AttributesTest, SetOnAMissingPathFails) {
  const TempTree tree;
  EXPECT_FALSE(fs::SetAttributes(tree.Path("absent"), 0));
  EXPECT_FALSE(fs::SetAttributes(tree.Path("absent"), kReadOnlyAttribute));
}

// --- CopyFile ---

TEST(CopyFileTest, CopiesContentPermissionBitsAndTime) {
  struct Row {
    const char* name;
    std::string content;
    mode_t mode;
  };
  const Row rows[] = {
      {"small", "hello\n", 0640},
      {"empty", "", 0644},
      {"read-only source", "locked", 0444},
      {"executable", "#!/bin/sh\n", 0750},
      {"three mebibytes and a bit", PatternBytes(3 * 1024 * 1024 + 17, 1), 0600},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const TempTree tree;
    tree.MakeFolder("target");
    const int64_t time = Seconds(1'650'000'000) + 987'654'321;
    tree.WriteFile("source", row.content, time);
    ChangeMode(tree.Path("source"), row.mode);

    const fs::CopyResult result = fs::CopyFile(tree.Path("source"), tree.Path("target/copy"));
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.reason, "");
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both strings on failure, here
    // several mebibytes of them.
    EXPECT_TRUE(tree.ReadFile("target/copy") == row.content);
    EXPECT_EQ(ModeOf(tree.Path("target/copy")), row.mode);
    EXPECT_EQ(tree.Modified("target/copy"), time);
    // The exact listing also proves that no temporary file was left beside the copy.
    EXPECT_EQ(tree.List(), (std::vector<std::string>{"source", "target/", "target/copy"}));
  }
}

TEST(CopyFileTest, ReplacesAnExistingTarget) {
  const TempTree tree;
  tree.WriteFile("source", "new", Seconds(2'000));
  tree.WriteFile("target", "the old and much longer content", Seconds(1'000));
  ChangeMode(tree.Path("target"), 0666);
  const fs::CopyResult result = fs::CopyFile(tree.Path("source"), tree.Path("target"));
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(tree.ReadFile("target"), "new");
  EXPECT_EQ(tree.Modified("target"), Seconds(2'000));
  // The bits come from the source and not from the 0666 of the file that was replaced. The shorter
  // content above shows in the same way that no tail of the old file survives.
  EXPECT_EQ(ModeOf(tree.Path("target")), 0644u);
  EXPECT_EQ(tree.List(), (std::vector<std::string>{"source", "target"}));
}

TEST(CopyFileTest, CopyDoesNotCarryTheArchiveStamp) {
  const TempTree tree;
  tree.WriteFile("source", "content");
  // Clears the source's flag first, so there is a stamp that could be carried over. The copy must
  // come out flagged: its archive state is its own and says nothing about the source's.
  ASSERT_TRUE(fs::SetAttributes(tree.Path("source"), 0));
  ASSERT_TRUE(StoredStamp(tree.Path("source")));
  ASSERT_TRUE(fs::CopyFile(tree.Path("source"), tree.Path("copy")).ok);
  EXPECT_EQ(StoredStamp(tree.Path("copy")), std::nullopt);
  EXPECT_NE(fs::GetAttributes(tree.Path("copy")) & kArchiveAttribute, 0u);
}

TEST(CopyFileTest, ReadOnlyTargetIsRefusedAndKept) {
  const TempTree tree;
  tree.WriteFile("source", "new");
  // Replacing a file by a rename needs write permission on the folder and not on the file, so the
  // system itself would not protect these targets. The refusal follows the same owner-bit rule as
  // the read-only attribute, which is why 0464 is refused too, and its reason is a fixed word and
  // not a system text.
  for (const mode_t mode : {0444, 0464, 0000}) {
    SCOPED_TRACE(mode);
    tree.WriteFile("target", "old", Seconds(1));
    ChangeMode(tree.Path("target"), mode);
    const fs::CopyResult result = fs::CopyFile(tree.Path("source"), tree.Path("target"));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.reason, "read-only");
    // Makes the file readable again, since mode 0000 would keep an ordinary user from checking the
    // content. Neither call changes the modification time, so that check still holds.
    ChangeMode(tree.Path("target"), 0644);
    EXPECT_EQ(tree.ReadFile("target"), "old");
    EXPECT_EQ(tree.Modified("target"), Seconds(1));
    EXPECT_EQ(tree.List(), (std::vector<std::string>{"source", "target"}));
  }
}

TEST(CopyFileTest, LinkAtTheTargetIsReplacedNotWrittenThrough) {
  const TempTree tree;
  tree.WriteFile("source", "new content");
  tree.WriteFile("outside/kept", "outside", Seconds(5));
  tree.WriteFile("outside/locked", "locked outside");
  ChangeMode(tree.Path("outside/locked"), 0444);
  tree.MakeFolder("target");
  MakeLink("../outside/kept", tree.Path("target/to_file"));
  MakeLink("../outside/locked", tree.Path("target/to_read_only"));
  MakeLink("../outside/absent", tree.Path("target/dangling"));

  // The entry at the target is what counts, not what it leads to. A link to a read-only file is
  // therefore replaced without a refusal, and a dangling link becomes a file without anything
  // appearing at "outside/absent".
  for (const char* name : {"target/to_file", "target/to_read_only", "target/dangling"}) {
    SCOPED_TRACE(name);
    const fs::CopyResult result = fs::CopyFile(tree.Path("source"), tree.Path(name));
    EXPECT_TRUE(result.ok) << result.reason;
    struct stat status {};
    // Needs lstat: stat would follow a link that was still there and report a regular file in
    // either case.
    ASSERT_EQ(lstat(tree.Path(name).c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(tree.ReadFile(name), "new content");
  }
  EXPECT_EQ(tree.ReadFile("outside/kept"), "outside");
  EXPECT_EQ(tree.Modified("outside/kept"), Seconds(5));
  EXPECT_EQ(tree.ReadFile("outside/locked"), "locked outside");
  EXPECT_FALSE(tree.Exists("outside/absent"));
}

TEST(CopyFileTest, LinkAsSourceCopiesTheFileItLeadsTo) {
  const TempTree tree;
  tree.WriteFile("real", "real content", Seconds(77));
  MakeLink("real", tree.Path("link"));
  ASSERT_TRUE(fs::CopyFile(tree.Path("link"), tree.Path("copy")).ok);
  struct stat status {};
  ASSERT_EQ(lstat(tree.Path("copy").c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_EQ(tree.ReadFile("copy"), "real content");
  EXPECT_EQ(tree.Modified("copy"), Seconds(77));
}

TEST(CopyFileTest, FailuresGiveTheSystemTextAndLeaveNothingBehind) {
  const TempTree tree;
  tree.WriteFile("source", "content");
  tree.WriteFile("target_folder/inside", "kept");
  tree.MakeFolder("source_folder");
  MakeFifo(tree.Path("fifo"));
  struct Row {
    const char* name;
    const char* source;
    const char* target;
    const char* reason;
  };
  // The fifo row matters most: opening a fifo for reading without care would wait for a writer, so
  // the call has to notice the kind and answer with the text for EINVAL. In the last row "source"
  // is a file used as a folder.
  const Row rows[] = {
      {"missing source", "absent", "copy", "No such file or directory"},
      {"source is a folder", "source_folder", "copy", "Is a directory"},
      {"source is a fifo", "fifo", "copy", "Invalid argument"},
      {"target is a folder", "source", "target_folder", "Is a directory"},
      {"target folder missing", "source", "absent/copy", "No such file or directory"},
      {"target folder is a file", "source", "source/copy", "Not a directory"},
  };
  const std::vector<std::string> before = tree.List();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::CopyResult result = fs::CopyFile(tree.Path(row.source), tree.Path(row.target));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.reason, row.reason);
    // Checked after each row, so a leftover is blamed on the call that made it.
    EXPECT_EQ(tree.List(), before);
  }
  EXPECT_EQ(tree.ReadFile("target_folder/inside"), "kept");
}

TEST(CopyFileTest, TransferFailurePartWayKeepsTheOldTarget) {
  const TempTree tree;
  tree.WriteFile("source", PatternBytes(100'000, 1));
  tree.WriteFile("target", "old", Seconds(9));
  // Copies 50,000 of the 100,000 bytes for real and then reports EIO, so that the temporary file
  // has content when the copy is given up. A genuine error from the first half is passed on
  // instead, and the check of the reason would then show it.
  const fs::TransferFn half_then_fail = [](fs::ReadableFile& in, fs::TemporaryFile& out,
                                           uint64_t length) {
    const int error = fs::TransferData(in, out, length / 2);
    return error != 0 ? error : EIO;
  };
  const fs::CopyResult result =
      fs::CopyFile(tree.Path("source"), tree.Path("target"), half_then_fail);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.reason, "Input/output error");
  EXPECT_EQ(tree.ReadFile("target"), "old");
  EXPECT_EQ(tree.Modified("target"), Seconds(9));
  EXPECT_EQ(Leftovers(tree), std::vector<std::string>{});
  EXPECT_EQ(tree.List(), (std::vector<std::string>{"source", "target"}));
}

TEST(CopyFileTest, SourceChangedDuringCopyGivesNoCopy) {
  struct Row {
    const char* name;
    std::function<void(const TempTree&)> change;
  };
  // Three kinds of change. The last alters neither content nor size, just the time by one
  // nanosecond, and is still enough to refuse the copy. In the "shrunk" row 3 of the 8 bytes are
  // left to read, and the reason expected is still the change and not a read error.
  const Row rows[] = {
      {"grown", [](const TempTree& tree) { tree.WriteFile("source", "original and more"); }},
      {"shrunk", [](const TempTree& tree) { truncate(tree.Path("source").c_str(), 3); }},
      {"touched", [](const TempTree& tree) { tree.SetModified("source", Seconds(1'000) + 1); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (const bool target_exists : {false, true}) {
      SCOPED_TRACE(target_exists ? "replacing" : "new");
      const TempTree tree;
      tree.WriteFile("source", "original", Seconds(1'000));
      if (target_exists) tree.WriteFile("target", "old", Seconds(9));
      // The copy has already opened the source and learned its length when this runs. A change
      // made here thus falls between the first look at the source and the last, which an ordinary
      // call could not arrange reliably.
      const fs::TransferFn change_first = [&](fs::ReadableFile& in, fs::TemporaryFile& out,
                                              uint64_t length) {
        row.change(tree);
        return fs::TransferData(in, out, length);
      };
      const fs::CopyResult result =
          fs::CopyFile(tree.Path("source"), tree.Path("target"), change_first);
      EXPECT_FALSE(result.ok);
      EXPECT_EQ(result.reason, "source changed during copy");
      EXPECT_EQ(tree.Exists("target"), target_exists);
      if (target_exists) {
        EXPECT_EQ(tree.ReadFile("target"), "old");
      }
      EXPECT_EQ(Leftovers(tree), std::vector<std::string>{});
    }
  }
}

TEST(CopyNewFileTest, TakesTheFreeNameWithContentBitsAndTime) {
  const TempTree tree;
  tree.MakeFolder("target");
  tree.WriteFile("source", "content", Seconds(1'650'000'000) + 5);
  ChangeMode(tree.Path("source"), 0640);
  const fs::CopyResult result = fs::CopyNewFile(tree.Path("source"), tree.Path("target/copy"));
  EXPECT_TRUE(result.ok) << result.reason;
  EXPECT_EQ(tree.ReadFile("target/copy"), "content");
  EXPECT_EQ(ModeOf(tree.Path("target/copy")), 0640u);
  EXPECT_EQ(tree.Modified("target/copy"), Seconds(1'650'000'000) + 5);
  EXPECT_EQ(tree.List(), (std::vector<std::string>{"source", "target/", "target/copy"}));
}

// The name was free when listed and something took it before the copy was
// done: nothing of it is replaced, and LookUpTaken says what holds it, so
// that the caller decides as for any existing target.
TEST(CopyNewFileTest, NameTakenSinceTheListingIsKeptAndLookedUp) {
  struct Row {
    const char* name;
    std::function<void(const TempTree&)> take;
    const char* refusal;  // what LookUpTaken refuses, empty when it does not
    bool file;            // LookUpTaken gives a file to decide on
  };
  // A refusal and a file exclude each other, and a dangling link gives neither. A read-only file
  // is not refused at this point: it is handed over as a file, and the decision about it is left
  // to the caller. A link to a file is looked up as the file behind it.
  const Row rows[] = {
      {"writable file", [](const TempTree& tree) { tree.WriteFile("target", "other"); }, "", true},
      {"read-only file",
       [](const TempTree& tree) {
         tree.WriteFile("target", "other");
         ChangeMode(tree.Path("target"), 0444);
       },
       "", true},
      {"link to a file",
       [](const TempTree& tree) {
         tree.WriteFile("elsewhere", "other");
         MakeLink("elsewhere", tree.Path("target"));
       },
       "", true},
      {"folder", [](const TempTree& tree) { tree.MakeFolder("target"); }, "Is a directory", false},
      {"fifo", [](const TempTree& tree) { MakeFifo(tree.Path("target")); }, "not a regular file",
       false},
      {"dangling link", [](const TempTree& tree) { MakeLink("absent", tree.Path("target")); }, "",
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const TempTree tree;
    tree.WriteFile("source", "new content");
    ino_t taken_by = 0;
    // Takes the name while the copy is under way, so it was free when CopyNewFile began. The inode
    // is noted with lstat, which gives a link's own inode, and comparing it afterwards shows that
    // the very same entry is there and not a replacement with equal content.
    const fs::TransferFn take_first = [&](fs::ReadableFile& in, fs::TemporaryFile& out,
                                          uint64_t length) {
      row.take(tree);
      struct stat status {};
      EXPECT_EQ(lstat(tree.Path("target").c_str(), &status), 0);
      taken_by = status.st_ino;
      return fs::TransferData(in, out, length);
    };
    const fs::CopyResult result =
        fs::CopyNewFile(tree.Path("source"), tree.Path("target"), take_first);
    EXPECT_FALSE(result.ok);
    // A taken name is kept apart from an error: ok is false, but the reason is empty and this
    // member is set. A caller that looked at the reason alone would report a failure with no text.
    EXPECT_TRUE(result.target_taken);
    EXPECT_EQ(result.reason, "");
    struct stat status {};
    ASSERT_EQ(lstat(tree.Path("target").c_str(), &status), 0);
    EXPECT_EQ(status.st_ino, taken_by) << "what took the name is kept";
    EXPECT_EQ(Leftovers(tree), std::vector<std::string>{});

    const fs::TakenTarget taken = fs::LookUpTaken(tree.Path("target"));
    EXPECT_EQ(taken.refusal, row.refusal);
    ASSERT_EQ(taken.file.has_value(), row.file);
    if (row.file) {
      // The word "other" has 5 bytes. In the link row that is the size of the file behind the
      // link, where the link's own size would be 9.
      EXPECT_EQ(taken.file->size, 5u);
    }
  }
}

TEST(CopyNewFileTest, FailureLeavesNoTargetAndNoTemporaryFile) {
  const TempTree tree;
  tree.WriteFile("source", PatternBytes(100'000, 1));
  // Fails before a byte is written, unlike the earlier test that stops half way. No target
  // existed, so the source must be the sole entry left.
  const fs::TransferFn fail = [](fs::ReadableFile&, fs::TemporaryFile&, uint64_t) { return EIO; };
  const fs::CopyResult result = fs::CopyNewFile(tree.Path("source"), tree.Path("copy"), fail);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.reason, "Input/output error");
  EXPECT_EQ(tree.List(), std::vector<std::string>{"source"});
}

TEST(TransferDataTest, CopiesTheGivenLengthFromTheStart) {
  const TempTree tree;
  const std::string content = PatternBytes(700'000, 1);
  tree.WriteFile("source", content);
  tree.WriteFile("target", "");
  const int in_fd = open(tree.Path("source").c_str(), O_RDONLY);
  const int out_fd = open(tree.Path("target").c_str(), O_WRONLY);
  ASSERT_GE(in_fd, 0);
  ASSERT_GE(out_fd, 0);
  // Moves the read position on purpose. The transfer has to count from the start of the file, so
  // its result must begin with byte 0 and not with byte 1000.
  ASSERT_EQ(lseek(in_fd, 1000, SEEK_SET), 1000) << "the position must not matter";
  // The source has 700,000 bytes and 600,000 are asked for, so the length given sets the end and
  // not the end of the file. The return value is 0 or an errno number.
  EXPECT_EQ(fs::TransferDescriptors(in_fd, out_fd, 600'000, {}), 0);
  close(in_fd);
  close(out_fd);
  EXPECT_TRUE(tree.ReadFile("target") == content.substr(0, 600'000));
}

TEST(TransferDataTest, FallsBackToReadAndWriteWhereTheKernelCannotCopy) {
  const TempTree tree;
  const std::string content = PatternBytes(20'000, 1);
  tree.WriteFile("source", content);
  tree.MakeFolder("ramfs");
  const RamfsMount ramfs(tree.Path("ramfs"));
  if (!ramfs.mounted()) GTEST_SKIP() << "mounting a ramfs needs more privileges";
  // Between two kinds of file system copy_file_range refuses (EXDEV).
  const int in_fd = open(tree.Path("source").c_str(), O_RDONLY);
  // Created through the mounted folder, so it lies on the ramfs while the source lies outside it.
  // The mount has to come first, or both files would be on the same file system and the fallback
  // would not run.
  const int out_fd = open(tree.Path("ramfs/copy").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(in_fd, 0);
  ASSERT_GE(out_fd, 0);
  EXPECT_EQ(fs::TransferDescriptors(in_fd, out_fd, content.size(), {}), 0);
  // Closed before the test ends, because an open file would make the unmount in the guard's
  // destructor fail as busy.
  close(out_fd);
  close(in_fd);
  EXPECT_TRUE(tree.ReadFile("ramfs/copy") == content);
}

TEST(TransferDataTest, ReportsTheErrorOfAFailedWrite) {
  const TempTree tree;
  tree.WriteFile("source", "content");
  const int in_fd = open(tree.Path("source").c_str(), O_RDONLY);
  const int read_only_fd = open(tree.Path("source").c_str(), O_RDONLY);
  ASSERT_GE(in_fd, 0);
  // Writing to a descriptor opened for reading gives EBADF, a failure that can be had without
  // filling a disk. It must come back as the result and must not be taken for a sign to try
  // another way of copying for ever.
  EXPECT_EQ(fs::TransferDescriptors(in_fd, read_only_fd, 7, {}), EBADF);
  close(in_fd);
  close(read_only_fd);
}

// --- ClearArchiveFlag ---

TEST(ClearArchiveFlagTest, StoresTheGivenStateAndNoPermissionBits) {
  const TempTree tree;
  // Storing a user attribute needs write permission on the file, so three of these modes stand in
  // the way of a process without privileges. Whatever the call does to get past that, the mode
  // afterwards has to be the one from before, including the group bit of 0464.
  for (const mode_t mode : {0644, 0464, 0444, 0400}) {
    SCOPED_TRACE(mode);
    tree.WriteFile("file", "content", Seconds(1'700'000'000) + 7);
    ChangeMode(tree.Path("file"), mode);
    // The second argument is the state to store, time and size; "content" has 7 bytes, so it fits
    // the file as written.
    ASSERT_TRUE(fs::ClearArchiveFlag(tree.Path("file"), {Seconds(1'700'000'000) + 7, 7}));
    // Success was already asserted, and the call succeeds as well where stamps cannot be kept. A
    // missing stamp is therefore taken as lack of support and skips the test.
    if (!StoredStamp(tree.Path("file"))) GTEST_SKIP() << "no user extended attributes here";
    EXPECT_EQ(ModeOf(tree.Path("file")), mode);
    EXPECT_EQ(fs::GetAttributes(tree.Path("file")) & kArchiveAttribute, 0u);
  }
}

TEST(ClearArchiveFlagTest, FileChangedSinceTheStateKeepsItsFlag) {
  const TempTree tree;
  tree.WriteFile("file", "changed later", Seconds(1'700'000'100));
  // The size, 13, fits the file, but the time is 100 seconds older. The stamp is written from the
  // state given and not from the file as it is now, so it does not match and the flag stays on. A
  // change made between copying a file and clearing its flag is thus not lost.
  ASSERT_TRUE(fs::ClearArchiveFlag(tree.Path("file"), {Seconds(1'700'000'000), 13}));
  if (!StoredStamp(tree.Path("file"))) GTEST_SKIP() << "no user extended attributes here";
  EXPECT_NE(fs::GetAttributes(tree.Path("file")) & kArchiveAttribute, 0u);
}

// --- Temporary files of killed copies ---

// Notes `names` in `place` in the record kept in `folder`, from a process
// that has ended since.
void NoteFromAnEndedProcess(const std::string& folder, const std::string& place,
                            const std::vector<std::string>& names) {
  // A separate process is needed because the record tells notes of running processes from those of
  // ended ones, and the test itself is still running when it asks.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const fs::TemporaryRecord record(folder);
    bool noted = true;
    // Add stands first so that it runs for each name; with the operands the other way round, one
    // failure would keep the later names from being noted.
    for (const std::string& name : names) noted = record.Add(place, name) && noted;
    // Ends the child at once. A normal exit would run the exit handlers and flush the output
    // buffers copied from the test process.
    _exit(noted ? 0 : 1);
  }
  int status = 0;
  // Waits until the child has ended and been reaped, so that its process id no longer stands for
  // anything alive when the record is consulted.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A name of the temporaries' form proves nothing: only what a process that
// no longer runs noted as its own goes, and only a plain file nobody holds.
TEST(TemporaryFilesTest, OnlyNotedLeftoversOfEndedRunsAreRemoved) {
  const TempTree tree;
  tree.MakeFolder("conf");
  const fs::TemporaryRecord record(tree.Path("conf/t.temporaries"));
  // The first file alone meets all the conditions; the others each miss one. "backup" is noted
  // only in another record and "notes1" nowhere, "Held99" is locked, "Live00" belongs to this
  // running process, "Else00" is noted for another folder, and "short" has five characters after
  // the prefix where the form has six. The last three are a folder, a link and a fifo.
  tree.WriteFile("t/.tandemark-a1B2c3", "a killed copy's leftover");
  tree.WriteFile("t/.tandemark-backup", "a user's file");
  tree.WriteFile("t/.tandemark-notes1", "a user's file");
  tree.WriteFile("t/.tandemark-Held99", "being written");
  tree.WriteFile("t/.tandemark-Live00", "this process's own");
  tree.WriteFile("t/.tandemark-Else00", "noted for another folder");
  tree.WriteFile("t/.tandemark-short", "not of the form");
  tree.MakeFolder("t/.tandemark-Folder");
  tree.WriteFile("outside", "kept");
  MakeLink("../outside", tree.Path("t/.tandemark-Linked"));
  MakeFifo(tree.Path("t/.tandemark-Fifo00"));
  const std::string place = tree.Path("t");
  NoteFromAnEndedProcess(tree.Path("conf/t.temporaries"), place,
                         {".tandemark-a1B2c3", ".tandemark-Held99", ".tandemark-Folder",
                          ".tandemark-Linked", ".tandemark-Fifo00", ".tandemark-short"});
  NoteFromAnEndedProcess(tree.Path("conf/t.temporaries"), tree.Path("elsewhere"),
                         {".tandemark-Else00"});
  NoteFromAnEndedProcess(tree.Path("conf/other.temporaries"), place, {".tandemark-backup"});
  ASSERT_TRUE(record.Add(place, ".tandemark-Live00"));
  // A lock taken with flock belongs to the open file and not to the process. The cleaning code
  // opens the file for itself and so runs into this lock, although the same process holds it.
  const int held = open(tree.Path("t/.tandemark-Held99").c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);

  const std::vector<std::string> names = testing::NamesIn(place);
  fs::RemoveStaleTemporaries(fs::Folder::Open(place), names, record);
  close(held);

  // The expected result is the earlier listing without the one leftover, so a file removed by
  // mistake and a new file both show up.
  std::vector<std::string> kept = names;
  kept.erase(std::find(kept.begin(), kept.end(), ".tandemark-a1B2c3"));
  EXPECT_EQ(testing::NamesIn(place), kept);
  EXPECT_EQ(tree.ReadFile("outside"), "kept");
  EXPECT_FALSE(record.Abandoned(place, ".tandemark-a1B2c3")) << "its note went with it";

  const fs::TemporaryRecord no_record("");
  // Notes the user's file in the real record, by an ended process, so that with that record it
  // could be removed. The lock on "Held99" is gone by now as well. That all of them stay is
  // therefore due to the missing record alone.
  NoteFromAnEndedProcess(tree.Path("conf/t.temporaries"), place, {".tandemark-backup"});
  fs::RemoveStaleTemporaries(fs::Folder::Open(place), names, no_record);
  EXPECT_EQ(testing::NamesIn(place), kept) << "without a record nothing is anyone's leftover";
}

// A copy's note lasts as long as its named temporary: published or dropped,
// the note goes too, so notes never pile up.
TEST(TemporaryFilesTest, ACopyLeavesNoNoteBehind) {
  const TempTree tree;
  tree.MakeFolder("conf");
  const fs::TemporaryRecord record(tree.Path("conf/t.temporaries"));
  tree.WriteFile("a/f.txt", "new");
  tree.WriteFile("b/f.txt", "old");
  const fs::Folder a = fs::Folder::Open(tree.Path("a"));
  const fs::Folder b = fs::Folder::Open(tree.Path("b"));
  const fs::TransferFn failing = [](fs::ReadableFile&, fs::TemporaryFile&, uint64_t) {
    return EIO;
  };

  // The failed copy comes first, while the target still holds "old", and the good one follows with
  // the same record. One check at the end then covers both ways in which a temporary can end.
  EXPECT_FALSE(fs::CopyFile(a, "f.txt", b, "f.txt", failing, &record).ok);
  ASSERT_TRUE(fs::CopyFile(a, "f.txt", b, "f.txt", fs::TransferData, &record).ok);

  EXPECT_EQ(tree.ReadFile("b/f.txt"), "new");
  EXPECT_EQ(testing::NamesIn(tree.Path("b")), std::vector<std::string>{"f.txt"});
  // With no note left, the record's file is not there either; an empty one would count as
  // something left behind.
  EXPECT_FALSE(tree.Exists("conf/t.temporaries"));
}

// A source that ends before the size it had when opened (a FUSE or network
// file system's stale size) is no copy: padding it would pass a torn file
// off as whole.
TEST(TransferTest, ASourceShorterThanItsSizeIsNotPadded) {
  const TempTree tree;
  tree.WriteFile("short", "only ten b");
  tree.WriteFile("copy", "");
  const fs::UniqueFd in(open(tree.Path("short").c_str(), O_RDONLY));
  const fs::UniqueFd out(open(tree.Path("copy").c_str(), O_WRONLY));
  EXPECT_EQ(fs::TransferDescriptors(in.get(), out.get(), 4096, {}), ENODATA);
  // Asking for the true length of 10 works on the same descriptors after the failed call, so
  // neither the source's read position nor the bytes already written stand in the way.
  EXPECT_EQ(fs::TransferDescriptors(in.get(), out.get(), 10, {}), 0);
}

// --- Names that are not one component ---

// A name may come from another machine's listing, and that machine may lie:
// every call that takes a name refuses one that is not a single component,
// so that none leads a read or a write out of the folder, past it by an
// absolute path, or onto a shorter name cut at a NUL byte.
TEST(NameTest, WhatIsNotOneComponentIsRefusedAndNothingOutsideChanges) {
  struct BadName {
    const char* label;
    std::string name;
    bool from_root = false;  // `name` below the tree's root, as an absolute path
  };
  // The names with a NUL are built with their length, 8 + 1 + 4 = 13 for the first. Built from the
  // literal alone they would end at the NUL and become "keep.txt" and "a", both good names of
  // existing entries, and the cases would test nothing.
  const BadName bad_names[] = {
      {"empty", ""},
      {"dot", "."},
      {"dot dot", ".."},
      {"two levels", "a/b"},
      {"beside the folder", "../x"},
      {"above the folder", "../../x"},
      {"free name beside the folder", "../new"},
      {"absolute", "x", true},
      {"cut short by NUL", std::string("keep.txt\0evil", 13)},
      {"NUL inside", std::string("a\0b", 3)},
  };
  using Outcome = std::function<std::string(const fs::Folder& source, const fs::Folder& target,
                                            const std::string& name)>;
  // One call under test, reduced to a few words so that results of different types can be compared
  // in one loop. A call that accepts "." gives its own answer for it in `dot`; the rest refuse it
  // like the other names.
  struct Call {
    const char* label;
    Outcome outcome;  // how the call ended, in a few words
    std::string refused;
    std::optional<std::string> dot = std::nullopt;  // where "." names the folder itself
  };
  const std::string invalid = std::strerror(EINVAL);
  const auto copied = [](const fs::CopyResult& result) {
    return result.ok ? "copied" : result.target_taken ? "taken" : result.reason;
  };
  // Going below "." stays in the same folder and so does no harm, which is why both rows built on
  // this expect "reached" for it. With `create` set, a name that slipped through would also leave
  // a new folder for the snapshots to find.
  const auto below = [](const fs::Folder& target, const std::string& name, bool create) {
    const fs::Folder folder = target.access().Below({name}, create, target.path() + "/below");
    return folder.valid() ? "reached" : std::string(std::strerror(folder.error()));
  };
  // Calls that can report an error must give the one for an invalid argument. Those that answer
  // yes or no have no room for it and must give the answer that claims nothing: not taken, not
  // read-only, not stored. "../x" does exist and has mode 0444, so "taken" or "read-only" would
  // betray that the name had been followed out of the folder.
  const Call calls[] = {
      {"OpenForReading",
       [](const fs::Folder&, const fs::Folder& target, const std::string& name) {
         int error = 0;
         return fs::OpenForReading(target, name, error) ? "opened" : std::strerror(error);
       },
       invalid},
      {"LookUp",
       [](const fs::Folder&, const fs::Folder& target, const std::string& name) {
         try {
           return fs::LookUp(target, name).name;
         } catch (const SyncError& error) {
           return std::string(error.what());
         }
       },
       fs::SystemErrorText(EINVAL)},
      {"LookUpTaken",
       [](const fs::Folder&, const fs::Folder& target, const std::string& name) {
         const fs::TakenTarget taken = fs::LookUpTaken(target, name);
         return taken.file ? "a file" : taken.refusal;
       },
       invalid},
      {"ReplaceRefusal",
       [](const fs::Folder&, const fs::Folder& target, const std::string& name) {
         return target.access().ReplaceRefusal(name).value_or("may be replaced");
       },
       invalid},
      {"PathTaken",
       [](const fs::Folder&, const fs::Folder& target, const std::string& name) {
         return fs::PathTaken(target, name) ? "taken" : "free";
       },
       "free"},
      {"IsReadOnly",
       [](const fs::Folder&, const fs::Folder& target, const std::string& name) {
         return fs::IsReadOnly(target, name) ? "read-only" : "writable";
       },
       "writable"},
      {"ClearArchiveFlag",
       [](const fs::Folder&, const fs::Folder& target, const std::string& name) {
         // The time and size are those of the "x" at the root, which two of the names lead to. The
         // state thus fits that file, so a refusal cannot come from a mismatch.
         return fs::ClearArchiveFlag(target, name, {Seconds(1'600'000'001), 5}) ? "stored"
                                                                                : "not stored";
       },
       "not stored"},
      {"Below",
       [&](const fs::Folder&, const fs::Folder& target, const std::string& name) {
         return below(target, name, false);
       },
       invalid, "reached"},
      {"Below, creating",
       [&](const fs::Folder&, const fs::Folder& target, const std::string& name) {
         return below(target, name, true);
       },
       invalid, "reached"},
      {"CopyNewFile",
       [&](const fs::Folder& source, const fs::Folder& target, const std::string& name) {
         return copied(fs::CopyNewFile(source, "new.txt", target, name));
       },
       invalid},
      {"CopyFile",
       [&](const fs::Folder& source, const fs::Folder& target, const std::string& name) {
         return copied(fs::CopyFile(source, "new.txt", target, name));
       },
       invalid},
  };
  for (const Call& call : calls) {
    SCOPED_TRACE(call.label);
    for (const BadName& bad : bad_names) {
      SCOPED_TRACE(bad.label);
      // A fresh tree for each pair of call and name, so that damage done by one is not blamed on
      // the next.
      const TempTree tree;
      // The layout gives the bad names something to hit: "../x", "../../x", "a/b", the absolute
      // path and the name cut at the NUL all lead to a file that exists. "../new" is left free on
      // purpose, to catch a call that would create it. Contents and times differ, so the snapshots
      // can tell which file was touched.
      tree.WriteFile("x", "above", Seconds(1'600'000'001));
      tree.WriteFile("top/x", "beside", Seconds(1'600'000'002));
      ChangeMode(tree.Path("top/x"), 0444);
      tree.WriteFile("top/target/keep.txt", "kept", Seconds(1'600'000'003));
      tree.WriteFile("top/target/a/b", "inside", Seconds(1'600'000'004));
      tree.WriteFile("top/source/new.txt", "new content", Seconds(1'700'000'000));
      // Two snapshots, one of everything but the target folder and one of the folder itself, so a
      // failure says at once whether the name led outside or did harm within.
      const testing::TreeSnapshot outside = testing::SnapshotTree(tree.root(), {"top/target"});
      const testing::TreeSnapshot inside = testing::SnapshotTree(tree.Path("top/target"));
      const std::string name = bad.from_root ? tree.Path(bad.name) : bad.name;

      const std::string outcome = call.outcome(fs::Folder::Open(tree.Path("top/source")),
                                               fs::Folder::Open(tree.Path("top/target")), name);
      // The condition reads as a whole: the name is "." and the call has an answer of its own for
      // it. Otherwise the ordinary refusal is expected.
      EXPECT_EQ(outcome, bad.name == "." && call.dot ? *call.dot : call.refused);
      EXPECT_EQ(testing::SnapshotTree(tree.root(), {"top/target"}), outside);
      EXPECT_EQ(testing::SnapshotTree(tree.Path("top/target")), inside);
    }
  }
}

}  // namespace
}  // namespace tandemark
