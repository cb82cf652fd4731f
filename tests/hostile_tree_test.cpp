// Hostile folder trees: links that loop or lead out, special files, names
// that could break a line, paths beyond PATH_MAX, unreadable folders, a folder
// swapped during a run and a very full folder. Each row builds a real tree,
// runs a sync and checks what must hold; every row also checks that nothing
// outside root B changed and that no success line names a file that is not
// a true copy.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/fs/attributes.h"
#include "engine/fs/fs.h"
#include "engine/roots/subfolders.h"
#include "engine/sync/messages.h"
#include "engine/sync/sync_error.h"
#include "engine/sync/sync_run.h"
#include "support/process_run.h"
#include "support/recording_ui.h"
#include "support/temp_tree.h"
#include "support/tree_snapshot.h"

namespace tandemark {
namespace {

using testing::ReadFileAt;
using testing::Seconds;
using testing::TempTree;
using testing::TreeSnapshot;

// Far beyond any sane run of these small trees: only a hang reaches it.
constexpr auto kHangLimit = std::chrono::seconds(30);
// The same name goes into the profile list, the section, its "-items" section and the --run
// argument, which have to agree.
constexpr char kProfile[] = "Hostile";

// An in-process run can replace the transfer function and see failed folders, but if it hangs, the
// test hangs with it. Rows whose files could block a run, such as a FIFO, therefore use the
// binary.
enum class Runner {
  kInProcess,             // RunSync with a recording ui
  kBatch,                 // the real binary, killed if it hangs
  kBatchWithoutOverride,  // the same, as root without the power to bypass permissions
};

// Both ways of running fill this one shape, so a row's check reads lines and status alike
// whichever runner it chose.
struct RunOutcome {
  int status = -1;  // as batch mode's exit status
  std::vector<std::string> lines;
  std::string status_line;
  std::vector<std::string> failed_folders;  // in-process runs only
  // The text of the SyncError in process, the standard error output in a batch run.
  std::string err;
  // Filled by batch runs; it stays empty when there is no log file.
  std::string log;
  // Set when the child could not be stripped of its override; the test then skips, as permission
  // bits would not hold it back.
  bool override_not_dropped = false;
};

// The chosen form of a path in an outcome line: every control byte as "?".
std::string Visible(std::string path) {
  for (char& c : path) {
    // Where char is signed, 0xFF would compare as -1, below 0x20, and wrongly become "?". The row
    // with "bad\xff\xfe.txt" expects such bytes unchanged.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = '?';
  }
  return path;
}

// Takes a copy, so the caller's lines keep their order. Used where a row does not care in which
// order files are handled.
std::vector<std::string> Sorted(std::vector<std::string> items) {
  std::sort(items.begin(), items.end());
  return items;
}

std::vector<std::string> Keys(const TreeSnapshot& snapshot) {
  std::vector<std::string> keys;
  for (const auto& [path, description] : snapshot) keys.push_back(path);
  return keys;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// A relative chain of folders that makes base + "/" + chain exactly `length`
// bytes long, in components of at most 250 bytes.
std::string ChainTo(size_t base_length, size_t length) {
  std::string chain;
  size_t used = base_length;
  char letter = 'c';
  while (used < length) {
    const size_t room = length - used - 1;
    // Taking 200 whenever more than 250 is left guarantees at least 50 for the next round, so no
    // component comes out empty: 251 leaves 251 - 200 - 1 = 50. From base 10 to length 500 the
    // parts are 200, 200 and 87, and with their three slashes 10 + 487 + 3 = 500. The length must
    // exceed the base by at least 2.
    const size_t part = room > 250 ? 200 : room;
    // Another letter for each component, starting at "c". The 3950-byte chains need about twenty,
    // which stays short of the "y" and "z" used for names below them.
    chain += (chain.empty() ? "" : "/") + std::string(part, letter++);
    used += part + 1;
  }
  return chain;
}

// The temporary tree a row works in: root A, root B, the folder of the
// settings file and log, and an outside folder for links to lead to.
class Scene {
 public:
  Scene() {
    tree_.MakeFolder("a");
    tree_.MakeFolder("b");
    tree_.MakeFolder("conf");
    tree_.MakeFolder("outside");
    b_ = tree_.Path("b");
  }
  // The body runs before tree_ itself is destroyed. What rows leave behind includes folders of
  // mode 0 and paths longer than PATH_MAX.
  ~Scene() { testing::RemoveTree(tree_.root()); }
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  const TempTree& tree() const { return tree_; }
  std::string Path(const std::string& relative) const { return tree_.Path(relative); }
  std::string a() const { return tree_.Path("a"); }
  const std::string& b() const { return b_; }
  // Root B deeper inside the "b" folder.
  void SetB(const std::string& path) { b_ = path; }

  // The test copies this from the row before it calls build.
  Runner runner = Runner::kInProcess;
  // Added to the profile's section in batch runs, each ending in CR LF.
  std::string profile_lines;
  // Every folder the walk finds below root A, ticked, unless given.
  std::optional<std::vector<FolderEntry>> folders;
  // Used by in-process runs alone; a batch run ignores it, so a row that replaces it must use
  // kInProcess.
  fs::TransferFn transfer = fs::TransferData;

  // Can be called again from a row's check to see what a second run finds still to do. The folder
  // list is then built afresh from root A as it is at that moment.
  RunOutcome Run() const {
    std::vector<FolderEntry> ticked;
    if (folders) {
      ticked = *folders;
    } else {
      // The walk returns root A itself as "/" and the folders below as "/d", the form in which
      // entries name folders.
      for (const std::string& name : RelativeSubFolders(a(), false)) ticked.push_back({name, true});
    }
    return runner == Runner::kInProcess ? RunInProcess(ticked) : RunBatch(ticked);
  }

 private:
  RunOutcome RunInProcess(const std::vector<FolderEntry>& ticked) const {
    RunOptions options;
    options.root_a = a();
    options.root_b = b_;
    options.mask_mode = MaskMode::kNeither;
    options.folders = ticked;
    // Lies below "conf", which the comparison of the surroundings leaves out.
    options.saved_files_folder = Path("conf/Saved_files/");
    testing::RecordingUi ui;
    RunOutcome outcome;
    try {
      const std::optional<RunResult> result = RunSync(options, ui, SystemClock(), transfer);
      const RunTally& tally = result->tally;
      // Mirrors the exit status of batch mode: 1 when a file or the creation of a folder failed, 2
      // below when the run as a whole was given up with a SyncError.
      outcome.status = tally.failed > 0 || tally.folder_creation_failed ? 1 : 0;
      outcome.status_line = result->status_line;
    } catch (const SyncError& error) {
      outcome.status = 2;
      outcome.err = error.what();
    }
    // Read after the try block, so lines told before a SyncError are kept too.
    outcome.lines = ui.lines;
    outcome.failed_folders = ui.failed_folders;
    return outcome;
  }

  RunOutcome RunBatch(const std::vector<FolderEntry>& ticked) const {
    // The row's own lines come last in the profile's section, directly before the "-items" header;
    // without their final CR LF that header would be glued to them.
    std::string settings = std::string("[State]\r\nProfiles=") + kProfile + "\r\nLog=1\r\n[" +
                           kProfile + "]\r\nSource=" + a() + "\r\nDestination=" + b_ +
                           "\r\nHidden=0\r\nInclude=0\r\nExclude=0\r\n" + profile_lines + "[" +
                           kProfile + "-items]\r\n";
    for (const FolderEntry& entry : ticked) {
      settings += entry.name + (entry.ticked ? "=1\r\n" : "=0\r\n");
    }
    // Written anew for each run, so a second run starts from the settings as the row gave them.
    tree_.WriteFile("conf/tandemark.dat", settings);
    const testing::ProcessOutcome process = testing::RunProcess(
        {TANDEMARK_BINARY, "--run", kProfile, "--settings", Path("conf/tandemark.dat")}, io_.root(),
        kHangLimit, runner == Runner::kBatchWithoutOverride);
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that returns
    // void.
    EXPECT_TRUE(process.finished) << "the run hung and was killed";
    EXPECT_EQ(process.signal, 0) << "the run ended by a signal";
    RunOutcome outcome;
    outcome.override_not_dropped = process.override_not_dropped;
    outcome.status = process.exit_status;
    outcome.err = process.err;
    outcome.log = ReadFileAt(Path("conf/tandemark.log")).value_or("");
    size_t start = 0;
    while (start < process.out.size()) {
      size_t end = process.out.find('\n', start);
      if (end == std::string::npos) end = process.out.size();
      outcome.lines.push_back(process.out.substr(start, end - start));
      start = end + 1;
    }
    // The closing status line is moved out of the list, so that lines holds outcome lines alone
    // and can be compared whole.
    if (!outcome.lines.empty() && outcome.lines.back().starts_with("       Last sync: ")) {
      outcome.status_line = outcome.lines.back();
      outcome.lines.pop_back();
    }
    return outcome;
  }

  TempTree tree_;
  // Kept apart from tree_, so that the child's files are neither compared nor searched for
  // leftovers.
  TempTree io_;
  std::string b_;
};

struct HostileCase {
  const char* name;
  Runner runner;
  // The row itself changes root A during the run, so root A is not compared
  // and success lines are checked by the row.
  bool changes_source;
  // Runs before the first snapshot, so what it creates counts as the starting state. It may also
  // set the scene's profile lines, transfer function or root B.
  std::function<void(Scene&)> build;
  // Runs after the checks common to all rows, and may therefore change the scene or run it again.
  std::function<void(Scene&, const RunOutcome&)> check;
};

// The target is stored as written, so a relative one is resolved from the link's own folder. A
// failed assertion leaves just this function; the test body notices it through HasFatalFailure.
void MakeLink(const std::string& target, const std::string& path) {
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
}

// 255 bytes is the longest name common Linux file systems take. The ending counts towards it:
// ".txt" leaves 251 letters.
std::string Name255(char letter, const std::string& ending) {
  return std::string(255 - ending.size(), letter) + ending;
}

TreeSnapshot TreeOfB(const Scene& scene) { return testing::SnapshotTree(scene.b()); }

const HostileCase kCases[] = {
    {"LinkLoopBelowRootA", Runner::kInProcess, false,
     [](Scene& s) {
       s.tree().WriteFile("a/d/f.txt", "f");
       // Leads from "d" back to root A, so a walk that followed it would find d/loop/d/loop
       // without end. The two links after it point at each other and resolve to nothing.
       MakeLink("..", s.Path("a/d/loop"));
       MakeLink("l2", s.Path("a/l1"));
       MakeLink("l1", s.Path("a/l2"));
     },
     [](Scene& s, const RunOutcome& run) {
       EXPECT_EQ(RelativeSubFolders(s.a(), false), (std::vector<std::string>{"/", "/d"}));
       EXPECT_EQ(run.lines, std::vector<std::string>{kNewFileTag + s.b() + "/d/f.txt"});
       EXPECT_EQ(Keys(TreeOfB(s)), (std::vector<std::string>{"d", "d/f.txt"}));
       EXPECT_EQ(run.status, 0);
     }},
    {"LinkToTheFileSystemRootBelowRootA", Runner::kInProcess, false,
     [](Scene& s) {
       s.tree().WriteFile("a/x/f.txt", "f");
       // Following this link would take the walk through the whole machine.
       MakeLink("/", s.Path("a/top"));
     },
     [](Scene& s, const RunOutcome& run) {
       EXPECT_EQ(RelativeSubFolders(s.a(), false), (std::vector<std::string>{"/", "/x"}));
       EXPECT_EQ(run.lines, std::vector<std::string>{kNewFileTag + s.b() + "/x/f.txt"});
       EXPECT_EQ(Keys(TreeOfB(s)), (std::vector<std::string>{"x", "x/f.txt"}));
       EXPECT_EQ(run.status, 0);
     }},
    {"TargetIsALinkToAFileOutsideRootB", Runner::kInProcess, false,
     [](Scene& s) {
       // Older than the source, so the copy is due even when the age is read through the link.
       s.tree().WriteFile("outside/victim.txt", "victim", Seconds(1'600'000'000));
       MakeLink(s.Path("outside/victim.txt"), s.Path("b/f.txt"));
       s.tree().WriteFile("a/f.txt", "new", Seconds(1'700'000'000));
     },
     [](Scene& s, const RunOutcome& run) {
       EXPECT_EQ(run.lines, std::vector<std::string>{kReplacedTag + s.b() + "/f.txt"});
       struct stat status {};
       // lstat looks at the entry itself; stat would follow a link left in place and report a
       // regular file either way.
       ASSERT_EQ(lstat(s.Path("b/f.txt").c_str(), &status), 0);
       EXPECT_TRUE(S_ISREG(status.st_mode)) << "the link was not replaced";
       EXPECT_EQ(s.tree().ReadFile("outside/victim.txt"), "victim");
     }},
    {"TargetIsADanglingLinkLeadingOutsideRootB", Runner::kInProcess, false,
     [](Scene& s) {
       // The link's target does not exist. Creating the copy by opening this name would follow the
       // link and make the file outside root B.
       MakeLink(s.Path("outside/made.txt"), s.Path("b/g.txt"));
       s.tree().WriteFile("a/g.txt", "new");
     },
     [](Scene& s, const RunOutcome& run) {
       // A link that leads nowhere counts as no file, hence the tag for a new file and not for a
       // replaced one.
       EXPECT_EQ(run.lines, std::vector<std::string>{kNewFileTag + s.b() + "/g.txt"});
       EXPECT_EQ(ReadFileAt(s.Path("b/g.txt")), "new");
       EXPECT_FALSE(s.tree().Exists("outside/made.txt"));
     }},
    {"FifosAndSocketsInASourceFolder", Runner::kBatch, false,
     [](Scene& s) {
       s.tree().WriteFile("a/f.txt", "f");
       // Opening a FIFO for reading blocks until somebody opens it for writing, which nobody does
       // here. The limit on the batch run turns such a wait into a failure.
       ASSERT_EQ(mkfifo(s.Path("a/pipe").c_str(), 0644), 0);
       ASSERT_EQ(mkfifo(s.Path("a/.hidden").c_str(), 0644), 0);
       MakeLink("pipe", s.Path("a/pipe-link"));
       const int socket_fd = socket(AF_UNIX, SOCK_STREAM, 0);
       sockaddr_un address{};
       address.sun_family = AF_UNIX;
       const std::string socket_path = s.Path("a/socket");
       // A socket's address holds its path in a small fixed array. Strictly less leaves room for
       // the terminating NUL that the copy below includes.
       ASSERT_LT(socket_path.size(), sizeof address.sun_path);
       std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
       ASSERT_EQ(bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
       // bind has created the entry in the folder, and closing the descriptor does not remove it.
       close(socket_fd);
       // A FIFO at a target path is neither opened nor replaced.
       s.tree().WriteFile("a/f2.txt", "f2");
       ASSERT_EQ(mkfifo(s.Path("b/f2.txt").c_str(), 0644), 0);
     },
     [](Scene& s, const RunOutcome& run) {
       EXPECT_EQ(run.status, 1) << run.err;
       EXPECT_EQ(Sorted(run.lines),
                 (std::vector<std::string>{kFailedTag + s.b() + "/f2.txt (not a regular file)",
                                           kNewFileTag + s.b() + "/f.txt"}));
       // Two files considered, f.txt and f2.txt, one copied and one failed. The FIFOs, the link to
       // one and the socket are not counted at all.
       EXPECT_NE(run.status_line.find(" Files: 2/1 Failed: 1 "), std::string::npos)
           << run.status_line;
       EXPECT_EQ(Keys(TreeOfB(s)), (std::vector<std::string>{"f.txt", "f2.txt"}));
       struct stat status {};
       ASSERT_EQ(lstat(s.Path("b/f2.txt").c_str(), &status), 0);
       EXPECT_TRUE(S_ISFIFO(status.st_mode));
     }},
    {"DeviceNodeInASourceFolder", Runner::kBatch, false,
     [](Scene& s) {
       // Creating a device node takes a privilege the test may lack. The skip leaves this lambda
       // alone, and the test body then stops on IsSkipped.
       if (mknod(s.Path("a/null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
         GTEST_SKIP() << "mknod refused here: " << std::strerror(errno);
       }
       MakeLink("null", s.Path("a/null-link"));
       s.tree().WriteFile("a/f.txt", "f");
     },
     [](Scene& s, const RunOutcome& run) {
       // A device in the source is passed over and is no failure, also when reached through a
       // link.
       EXPECT_EQ(run.status, 0) << run.err;
       EXPECT_EQ(run.lines, std::vector<std::string>{kNewFileTag + s.b() + "/f.txt"});
       EXPECT_EQ(Keys(TreeOfB(s)), std::vector<std::string>{"f.txt"});
     }},
    {"NamesThatCouldBreakALine", Runner::kBatch, false,
     [](Scene& s) {
       for (const std::string& name :
            {std::string("new\nline.txt"), std::string("carriage\rreturn.txt"),
             std::string(" leading space.txt"), std::string("bad\xff\xfe.txt"),
             std::string("tab\tand\x7f.txt"), Name255('n', ".txt")}) {
         // The content is the file's own name, so a copy put under another file's name would be
         // noticed.
         s.tree().WriteFile("a/" + name, name);
       }
       s.tree().WriteFile("a/" + Name255('d', "") + "/" + Name255('m', ".txt"), "deep");
     },
     [](Scene& s, const RunOutcome& run) {
       const std::vector<std::string> names = {"new\nline.txt",
                                               "carriage\rreturn.txt",
                                               " leading space.txt",
                                               "bad\xff\xfe.txt",
                                               "tab\tand\x7f.txt",
                                               Name255('n', ".txt"),
                                               Name255('d', "") + "/" + Name255('m', ".txt")};
       std::vector<std::string> expected;
       for (const std::string& name : names) {
         // Only the line shows the altered path; the file in root B must keep the name's original
         // bytes, which the next check relies on.
         expected.push_back(kNewFileTag + Visible(s.b() + "/" + name));
         EXPECT_EQ(ReadFileAt(s.b() + "/" + name), ReadFileAt(s.a() + "/" + name)) << name;
       }
       EXPECT_EQ(run.status, 0) << run.err;
       EXPECT_EQ(Sorted(run.lines), Sorted(expected));
       // Three head lines, one line an action and the blank line that ends
       // the record; every line end is CR LF and no other CR or LF exists.
       EXPECT_EQ(Count(run.log, "\r\n"), 3 + names.size() + 1);
       // If LF and CR LF occur equally often, no LF stands without its CR; the next line shows the
       // same for CR. A name's raw line break would upset these counts.
       EXPECT_EQ(Count(run.log, "\n"), Count(run.log, "\r\n"));
       EXPECT_EQ(Count(run.log, "\r"), Count(run.log, "\r\n"));
       for (const std::string& line : expected) {
         // With a line end on both sides the whole log line has to match, not a part of a longer
         // one.
         EXPECT_NE(run.log.find("\r\n" + line + "\r\n"), std::string::npos) << line;
       }
     }},
    {"SourceFilePathBeyondPathMax", Runner::kInProcess, false,
     [](Scene& s) {
       // The folder's path is 3950 bytes, still below Linux's limit of 4096. A slash and a name of
       // 200 bytes make 4151, beyond it.
       const std::string chain = ChainTo(s.a().size(), 3950);
       testing::MakeFoldersAt(s.a(), chain);
       testing::WriteFileAt(s.a(), chain + "/" + std::string(200, 'z'), "z");
       // Here the folder's own path is already too long, so the run has to list and enter it as
       // well as copy a file from it.
       testing::MakeFoldersAt(s.a(), chain + "/" + std::string(200, 'y'));
       testing::WriteFileAt(s.a(), chain + "/" + std::string(200, 'y') + "/x.txt", "x");
       s.tree().WriteFile("a/ok.txt", "ok");
     },
     [](Scene& s, const RunOutcome& run) {
       // Folders are reached one component at a time, so no length of the
       // whole path stops a copy.
       const std::string chain = ChainTo(s.a().size(), 3950);
       EXPECT_EQ(Sorted(run.lines),
                 Sorted({kNewFileTag + s.b() + "/" + chain + "/" + std::string(200, 'y') + "/x.txt",
                         kNewFileTag + s.b() + "/" + chain + "/" + std::string(200, 'z'),
                         kNewFileTag + s.b() + "/ok.txt"}));
       EXPECT_EQ(run.status, 0);
     }},
    {"TargetFilePathBeyondPathMax", Runner::kInProcess, false,
     [](Scene& s) {
       // Measured from the "b" folder, as root B is moved to the chain's end only afterwards.
       const std::string chain = ChainTo(s.Path("b").size(), 3950);
       testing::MakeFoldersAt(s.Path("b"), chain);
       s.SetB(s.Path("b/" + chain));
       // Root B has 3950 bytes, and "/sub/" with the name adds 205, which makes 4155 for the
       // target file. The source path stays short.
       s.tree().WriteFile("a/sub/" + std::string(200, 'z'), "z");
     },
     [](Scene& s, const RunOutcome& run) {
       EXPECT_EQ(run.lines,
                 std::vector<std::string>{kNewFileTag + s.b() + "/sub/" + std::string(200, 'z')});
       EXPECT_EQ(run.status, 0);
       EXPECT_EQ(Keys(TreeOfB(s)),
                 (std::vector<std::string>{"sub", "sub/" + std::string(200, 'z')}));
     }},
    {"TargetFolderPathBeyondPathMax", Runner::kInProcess, false,
     [](Scene& s) {
       const std::string chain = ChainTo(s.Path("b").size(), 3950);
       testing::MakeFoldersAt(s.Path("b"), chain);
       s.SetB(s.Path("b/" + chain));
       // The folder that the run must create has a path of 3950 + 1 + 250 = 4201 bytes, so
       // creating it by its full path would fail.
       s.tree().WriteFile("a/" + std::string(250, 'f') + "/x.txt", "x");
     },
     [](Scene& s, const RunOutcome& run) {
       EXPECT_EQ(run.lines, std::vector<std::string>{kNewFileTag + s.b() + "/" +
                                                     std::string(250, 'f') + "/x.txt"});
       EXPECT_TRUE(run.failed_folders.empty());
       EXPECT_EQ(run.status, 0);
     }},
    {"UnreadableFoldersAndFiles", Runner::kBatchWithoutOverride, false,
     [](Scene& s) {
       s.tree().WriteFile("a/open/h.txt", "h");
       s.tree().WriteFile("a/locked/f.txt", "f");
       s.tree().WriteFile("a/locked/inner/g.txt", "g");
       s.tree().WriteFile("a/secret.txt", "secret");
       s.tree().WriteFile("a/out/i.txt", "i");
       s.tree().MakeFolder("b/out");
       // The modes are taken away last, since the files inside could not be created afterwards
       // without the override.
       ASSERT_EQ(chmod(s.Path("a/locked").c_str(), 0), 0);
       ASSERT_EQ(chmod(s.Path("a/secret.txt").c_str(), 0), 0);
       ASSERT_EQ(chmod(s.Path("b/out").c_str(), 0), 0);
     },
     [](Scene& s, const RunOutcome& run) {
       EXPECT_EQ(run.status, 1) << run.err;
       // The locked folder gives no line, as its files were never seen. A file that is listed but
       // cannot be read, or whose target folder is closed, fails by name.
       EXPECT_EQ(Sorted(run.lines),
                 (std::vector<std::string>{kFailedTag + s.b() + "/out/i.txt (Permission denied)",
                                           kFailedTag + s.b() + "/secret.txt (Permission denied)",
                                           kNewFileTag + s.b() + "/open/h.txt"}));
       // Counted are open/h.txt, secret.txt and out/i.txt: three files, one copied, two failed.
       EXPECT_NE(run.status_line.find(" Files: 3/1 Failed: 2 "), std::string::npos)
           << run.status_line;
       // "locked" must not appear in root B, not even as an empty folder.
       EXPECT_EQ(Keys(TreeOfB(s)), (std::vector<std::string>{"open", "open/h.txt", "out"}));
     }},
    {"TargetFolderThatCanBeWrittenButNotListed", Runner::kBatchWithoutOverride, false,
     [](Scene& s) {
       s.tree().WriteFile("a/w/f.txt", "older source", Seconds(1'580'000'000));
       s.tree().WriteFile("a/w/g.txt", "new");
       s.tree().WriteFile("b/w/f.txt", "newer target", Seconds(1'710'000'000));
       // Mode 0333 allows entering and writing but not listing. A run that took the missing
       // listing for an empty folder would see f.txt as new and overwrite the newer target.
       ASSERT_EQ(chmod(s.Path("b/w").c_str(), 0333), 0);
     },
     [](Scene& s, const RunOutcome& run) {
       ASSERT_EQ(chmod(s.Path("b/w").c_str(), 0755), 0);
       EXPECT_EQ(run.status, 0) << run.err;
       EXPECT_EQ(run.lines, std::vector<std::string>{kNewFileTag + s.b() + "/w/g.txt"});
       // The newer target must survive: it was found by its name although its folder could not be
       // listed.
       EXPECT_EQ(ReadFileAt(s.Path("b/w/f.txt")), "newer target");
     }},
    {"ReadOnlySourceOfItsOwnerLosesItsArchiveFlag", Runner::kBatchWithoutOverride, false,
     [](Scene& s) {
       s.profile_lines = "Archive=1\r\nReset=1\r\n";
       s.tree().WriteFile("a/f.txt", "f");
       // Changing a user extended attribute needs write permission on the file, which its owner
       // lacks here until the mode is changed.
       ASSERT_EQ(chmod(s.Path("a/f.txt").c_str(), 0444), 0);
     },
     [](Scene& s, const RunOutcome& run) {
       EXPECT_EQ(run.status, 0) << run.err;
       EXPECT_EQ(run.lines, std::vector<std::string>{kNewFileTag + s.b() + "/f.txt"});
       // If the flag is still set after a run that succeeded, the row skips, since without stored
       // flags the second run has nothing to show.
       if ((fs::GetAttributes(s.Path("a/f.txt")) & kArchiveAttribute) != 0) {
         GTEST_SKIP() << "this file system keeps no user extended attributes";
       }
       const RunOutcome again = s.Run();
       EXPECT_TRUE(again.lines.empty());
       // With the flag gone the file is no longer picked, so the second run considers 0 files and
       // copies 0.
       EXPECT_NE(again.status_line.find(" Files: 0/0 "), std::string::npos) << again.status_line;
       struct stat status {};
       ASSERT_EQ(stat(s.Path("a/f.txt").c_str(), &status), 0);
       // Whatever was done to clear the flag, the file must end with the mode it had.
       EXPECT_EQ(status.st_mode & 07777, 0444u);
     }},
    {"SourceFolderReplacedByAFileDuringTheRun", Runner::kInProcess, true,
     [](Scene& s) {
       s.tree().WriteFile("a/sub/one.txt", "one");
       s.tree().WriteFile("a/sub/two.txt", "two");
       // Shared, because a std::function copies its lambda: each copy must see that the swap has
       // been made, or it would be tried twice.
       auto swapped = std::make_shared<bool>(false);
       const std::string sub = s.Path("a/sub");
       const std::string moved = s.Path("a/moved");
       const TempTree& tree = s.tree();
       // The tree is captured by reference and belongs to the scene, which outlives the run. The
       // strings are copied because they are locals of build.
       s.transfer = [swapped, sub, moved, &tree](fs::ReadableFile& in, fs::TemporaryFile& out,
                                                 uint64_t length) {
         // The first transfer makes the swap, when the folder has been listed and one file is
         // open. The other file's copy then has to cope with a path that now names a plain file.
         if (!*swapped) {
           *swapped = true;
           // The error number is returned as the transfer's own result, so a failed swap does not
           // pass for a normal copy.
           if (rename(sub.c_str(), moved.c_str()) != 0) return errno;
           tree.WriteFile("a/sub", "now a file");
         }
         return fs::TransferData(in, out, length);
       };
     },
     [](Scene& s, const RunOutcome& run) {
       // The folder that was listed is the one read from, wherever it went;
       // the file now at its old path is never read.
       EXPECT_EQ(Sorted(run.lines),
                 (std::vector<std::string>{kNewFileTag + s.b() + "/sub/one.txt",
                                           kNewFileTag + s.b() + "/sub/two.txt"}));
       EXPECT_EQ(run.status, 0);
       EXPECT_EQ(ReadFileAt(s.b() + "/sub/one.txt"), "one");
       EXPECT_EQ(ReadFileAt(s.b() + "/sub/two.txt"), "two");
     }},
    {"HundredThousandFilesInOneFolder", Runner::kInProcess, false,
     [](Scene& s) {
       s.tree().MakeFolder("a/many");
       // Files are created relative to this descriptor, which saves resolving the whole path
       // 100,000 times.
       const int dir_fd = open(s.Path("a/many").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
       ASSERT_GE(dir_fd, 0);
       for (int index = 0; index < 100'000; ++index) {
         const std::string name = "f" + std::to_string(index);
         const int fd = openat(dir_fd, name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
         ASSERT_GE(fd, 0) << name;
         // Closed at once, as so many open descriptors would exceed the process's limit.
         close(fd);
       }
       close(dir_fd);
     },
     [](Scene& s, const RunOutcome& run) {
       EXPECT_EQ(run.status, 0);
       EXPECT_EQ(run.lines.size(), 100'000u);
       EXPECT_TRUE(std::all_of(run.lines.begin(), run.lines.end(), [](const std::string& line) {
         return line.starts_with(kNewFileTag);
       }));
       // The files and the folder "many" itself.
       EXPECT_EQ(testing::ListTree(s.b()).size(), 100'001u);
       const RunOutcome second = s.Run();
       EXPECT_TRUE(second.lines.empty());
       // The second run still considers all the files but copies none.
       EXPECT_NE(second.status_line.find(" Files: 100000/0 "), std::string::npos)
           << second.status_line;
     }},
};

// Without this GoogleTest would print a failing row as raw bytes.
void PrintTo(const HostileCase& row, std::ostream* out) { *out << row.name; }

class HostileTreeTest : public ::testing::TestWithParam<HostileCase> {};

// Every entry of the scene outside root B and the settings folder.
TreeSnapshot Surroundings(const Scene& scene, bool without_a) {
  // Leaving out the whole "b" folder also covers rows that move root B deeper inside it. The
  // "outside" folder is always compared.
  std::set<std::string> skip = {"b", "conf"};
  if (without_a) skip.insert("a");
  return testing::SnapshotTree(scene.tree().root(), skip);
}

// Two passes are needed: the first finds entries that were removed or changed, the second those
// that were created. Each difference is told by its path, where comparing the maps at once would
// print both in full.
void ExpectSameEntries(const TreeSnapshot& before, const TreeSnapshot& after) {
  for (const auto& [path, description] : before) {
    const auto found = after.find(path);
    if (found == after.end()) {
      ADD_FAILURE() << "removed outside root B: " << path;
    } else if (found->second != description) {
      ADD_FAILURE() << "changed outside root B: " << path;
    }
  }
  for (const auto& [path, description] : after) {
    if (!before.contains(path)) ADD_FAILURE() << "created outside root B: " << path;
  }
}

TEST_P(HostileTreeTest, RunStaysInsideRootBAndReportsTruthfully) {
  const HostileCase& row = GetParam();
  Scene scene;
  scene.runner = row.runner;
  row.build(scene);
  // Skips and fatal failures inside build return from the lambda alone, so without this the run
  // would go ahead on a half-built scene.
  if (IsSkipped() || HasFatalFailure()) return;
  const TreeSnapshot before = Surroundings(scene, row.changes_source);

  const RunOutcome run = scene.Run();
  if (run.override_not_dropped) {
    GTEST_SKIP() << "this machine refuses to take CAP_DAC_OVERRIDE away from a child, and root "
                    "reads every folder regardless of its permission bits";
  }

  ExpectSameEntries(before, Surroundings(scene, row.changes_source));
  // Searches the whole tree, root A and the settings folder included, as a temporary is wrong
  // wherever it stays.
  for (const std::string& path : testing::ListTree(scene.tree().root())) {
    EXPECT_EQ(path.find(".tandemark-"), std::string::npos) << "temporary file left: " << path;
  }
  if (!row.changes_source) {
    // A line names a copy only when the target now holds the source's content.
    for (const std::string& line : run.lines) {
      std::string target;
      if (line.starts_with(kNewFileTag)) target = line.substr(std::strlen(kNewFileTag));
      if (line.starts_with(kReplacedTag)) target = line.substr(std::strlen(kReplacedTag));
      // Failed lines leave the target empty and are passed over. A "?" may stand for a control
      // byte, so the real path cannot be told from the line; the row checks those files itself.
      if (target.empty() || target.find('?') != std::string::npos) continue;
      // Fatal, because the source path below is built by cutting root B's length off the target.
      ASSERT_TRUE(target.starts_with(scene.b() + "/")) << line;
      const std::optional<std::string> copy = ReadFileAt(target);
      ASSERT_TRUE(copy.has_value()) << "no copy behind " << line;
      // The part after root B is put behind root A: ".../b/d/f.txt" is compared with
      // ".../a/d/f.txt". A missing source yields no value and so differs from the copy.
      EXPECT_EQ(copy, ReadFileAt(scene.a() + target.substr(scene.b().size()))) << line;
    }
  }
  // Last, because some rows change modes or run the scene again, which would disturb the
  // comparisons above.
  row.check(scene, run);
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileTreeTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<HostileCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace tandemark
