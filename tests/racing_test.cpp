// Another user swaps a folder below a root for a link to a folder outside
// both roots, and back, many times a millisecond, while batch runs as root
// copy into and out of it. Whatever state each run meets, nothing outside the
// roots is written, nothing from outside root A reaches a root, and every
// file of a run is copied, fails with a line, or is passed over with its
// whole folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/fs/local/unique_fd.h"
#include "engine/sync/messages.h"
#include "support/process_run.h"
#include "support/temp_tree.h"
#include "support/tree_snapshot.h"

namespace tandemark {
namespace {

using fs::UniqueFd;
using testing::TempTree;

// Enough runs to meet both states of the folder many times, bounded in time
// for slow (sanitizer) builds.
constexpr int kMaxRuns = 200;
constexpr auto kTimeBudget = std::chrono::seconds(10);
constexpr auto kHangLimit = std::chrono::seconds(30);
constexpr char kNotAFolder[] = " (not a folder)";

// A separate process that exchanges two names for as long as it lives, so
// that each is, at every moment, one of the two entries and never missing.
class Swapper {
 public:
  Swapper(const std::string& one, const std::string& other) {
    const pid_t test = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      // Gone with the test even when a time limit or a crash kills it.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != test) _exit(0);
      for (;;) renameat2(AT_FDCWD, one.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE);
    }
  }
  ~Swapper() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  Swapper(const Swapper&) = delete;
  Swapper& operator=(const Swapper&) = delete;

  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

// A folder held open, so that the test reads and writes the real folder
// wherever the swapper has put it.
class HeldFolder {
 public:
  explicit HeldFolder(const std::string& path)
      : fd_(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}

  bool valid() const { return fd_.get() >= 0; }

  void Write(const std::string& name, const std::string& content) const {
    const UniqueFd file(
        openat(fd_.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    ASSERT_GE(file.get(), 0) << name << ": " << std::strerror(errno);
    ASSERT_EQ(write(file.get(), content.data(), content.size()),
              static_cast<ssize_t>(content.size()));
  }

  std::set<std::string> Names() const {
    const std::vector<std::string> names = testing::NamesIn(ProcPath());
    return {names.begin(), names.end()};
  }

  std::optional<std::string> Read(const std::string& name) const {
    return testing::ReadFileAt(ProcPath() + "/" + name);
  }

 private:
  std::string ProcPath() const { return "/proc/self/fd/" + std::to_string(fd_.get()); }

  UniqueFd fd_;
};

std::string ContentOf(const std::string& name) { return "written as " + name; }

// What stands between `head` and `tail` in a line that has both.
std::optional<std::string> Between(const std::string& line, const std::string& head,
                                   const std::string& tail) {
  if (line.size() < head.size() + tail.size() || !line.starts_with(head) || !line.ends_with(tail)) {
    return std::nullopt;
  }
  return line.substr(head.size(), line.size() - head.size() - tail.size());
}

struct RaceCase {
  const char* name;
  bool both_ways;            // A <> B, else A >> B
  const char* swapped_root;  // "a" or "b": the root whose folder "sub" is swapped
};

const RaceCase kCases[] = {
    {"TargetFolderBelowRootB", false, "b"},
    {"SourceFolderBelowRootA", false, "a"},
    {"FolderBelowRootAInBothDirections", true, "a"},
};

void PrintTo(const RaceCase& row, std::ostream* out) { *out << row.name; }

// One side of the scene: a root, its folder "sub" held open, the files the
// test wrote there, and what the runs did to the folder.
struct Side {
  std::string root;
  std::string prefix;  // of a file of "sub" in a line
  bool swapped = false;
  std::unique_ptr<HeldFolder> sub;
  std::set<std::string> written;
  int copies = 0;    // files copied into it
  int failures = 0;  // files that failed as their folder was a link
  int skips = 0;     // runs that passed over its folder as a source
};

class RacingTest : public ::testing::TestWithParam<RaceCase> {
 protected:
  void SetUp() override {
    if (geteuid() != 0)
      GTEST_SKIP() << "not root: a run as the user who swaps could write there anyway";
    const RaceCase& row = GetParam();
    for (const char* folder : {"a/sub", "b/sub", "conf", "swap", "outside/canary"}) {
      tree_.MakeFolder(folder);
    }
    tree_.WriteFile("outside/canary/secret.txt", "secret", testing::Seconds(1'600'000'000));
    // A name the runs also copy: one written through the link would replace it.
    tree_.WriteFile("outside/canary/a0.txt", "canary", testing::Seconds(1'600'000'000));
    ASSERT_EQ(symlink(tree_.Path("outside/canary").c_str(), tree_.Path("swap/sub").c_str()), 0);
    for (const char* name : {"a", "b"}) {
      Side& side = name[0] == 'a' ? a_ : b_;
      side.root = tree_.Path(name);
      side.prefix = side.root + "/sub/";
      side.swapped = std::strcmp(name, row.swapped_root) == 0;
      side.sub = std::make_unique<HeldFolder>(side.root + "/sub");
      ASSERT_TRUE(side.sub->valid());
    }
    const std::string live = swapped().root + "/sub";
    for (int time = 0; time < 2; ++time) {
      if (renameat2(AT_FDCWD, live.c_str(), AT_FDCWD, tree_.Path("swap/sub").c_str(),
                    RENAME_EXCHANGE) != 0) {
        GTEST_SKIP() << "the temporary folder's file system cannot exchange two names: "
                     << std::strerror(errno);
      }
    }
    tree_.WriteFile("conf/tandemark.dat",
                    "[State]\r\nProfiles=Race\r\nLog=0\r\n[Race]\r\nSource=" + a_.root +
                        "\r\nDestination=" + b_.root + "\r\nType=" + (row.both_ways ? "2" : "0") +
                        "\r\nHidden=0\r\nInclude=0\r\nExclude=0\r\n[Race-items]\r\n/sub=1\r\n");
    canary_ = testing::SnapshotTree(tree_.Path("outside"));
  }

  void TearDown() override { testing::RemoveTree(tree_.root()); }

  Side& swapped() { return a_.swapped ? a_ : b_; }

  // One batch run; checks each line of its outcome against the folders it
  // names.
  void Run(int run) {
    const bool both_ways = GetParam().both_ways;
    struct Pass {
      Side& from;
      Side& to;
      std::set<std::string> pending = {};
      std::set<std::string> named = {};
    };
    std::vector<Pass> passes = {{a_, b_}};
    if (both_ways) passes.push_back({b_, a_});
    for (Pass& pass : passes) {
      const std::string name =
          pass.from.root.substr(tree_.root().size() + 1) + std::to_string(run) + ".txt";
      pass.from.sub->Write(name, ContentOf(name));
      pass.from.written.insert(name);
      const std::set<std::string> there = pass.to.sub->Names();
      for (const std::string& file : pass.from.written) {
        if (!there.contains(file)) pass.pending.insert(file);
      }
    }

    const testing::ProcessOutcome outcome = testing::RunProcess(
        {TANDEMARK_BINARY, "--run", "Race", "--settings", tree_.Path("conf/tandemark.dat")},
        io_.root(), kHangLimit);
    ASSERT_TRUE(outcome.finished) << "run " << run << " hung and was killed";
    ASSERT_TRUE(outcome.exit_status == 0 || outcome.exit_status == 1)
        << "run " << run << ": status " << outcome.exit_status << ", signal " << outcome.signal
        << ": " << outcome.err;

    std::istringstream lines(outcome.out);
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with("       Last sync: ")) continue;
      bool known = false;
      for (Pass& pass : passes) {
        Side& to = pass.to;
        if (const auto name = Between(line, kNewFileTag + to.prefix, "")) {
          known = pass.from.written.contains(*name);
          EXPECT_EQ(to.sub->Read(*name), ContentOf(*name)) << "no true copy behind: " << line;
          pass.named.insert(*name);
          ++to.copies;
        } else if (const auto failed = Between(line, kFailedTag + to.prefix, kNotAFolder);
                   failed && to.swapped) {
          known = pass.from.written.contains(*failed) || to.written.contains(*failed);
          pass.named.insert(*failed);
          ++to.failures;
        }
        if (known) break;
      }
      EXPECT_TRUE(known) << "run " << run << ": unexpected line: " << line;
    }
    // A folder that is a link is passed over as a source; any other source
    // folder has each pending file copied or failed.
    for (Pass& pass : passes) {
      const bool covered = std::includes(pass.named.begin(), pass.named.end(), pass.pending.begin(),
                                         pass.pending.end());
      if (pass.from.swapped && pass.named.empty()) {
        ++pass.from.skips;
      } else {
        EXPECT_TRUE(covered) << "run " << run << ": a file from " << pass.from.root
                             << " has no line:\n"
                             << outcome.out << outcome.err;
      }
    }
  }

  TempTree tree_;
  TempTree io_;
  Side a_;
  Side b_;
  testing::TreeSnapshot canary_;
};

TEST_P(RacingTest, NothingOutsideTheRootsIsWrittenOrRead) {
  const RaceCase& row = GetParam();
  const std::string live = swapped().root + "/sub";
  const std::string spare = tree_.Path("swap/sub");
  {
    const Swapper swapper(live, spare);
    ASSERT_TRUE(swapper.started());
    const auto end = std::chrono::steady_clock::now() + kTimeBudget;
    for (int run = 0; run < kMaxRuns && std::chrono::steady_clock::now() < end; ++run) {
      Run(run);
      if (HasFatalFailure()) return;
    }
  }
  struct stat status {};
  ASSERT_EQ(lstat(live.c_str(), &status), 0);
  if (S_ISLNK(status.st_mode)) {
    ASSERT_EQ(renameat2(AT_FDCWD, live.c_str(), AT_FDCWD, spare.c_str(), RENAME_EXCHANGE), 0);
  }

  EXPECT_EQ(testing::SnapshotTree(tree_.Path("outside")), canary_);
  if (b_.swapped || row.both_ways) {
    EXPECT_GT(swapped().failures, 0) << "the runs never met the link as a target";
  }
  if (a_.swapped) {
    EXPECT_GT(a_.skips, 0) << "the runs never met the link as a source";
  }
  EXPECT_GT(b_.copies, 0) << "the runs never met the folder";

  // Once the swapping stops, a run brings everything in step, and each root
  // holds what the test wrote and nothing else.
  Run(kMaxRuns);
  std::set<std::string> in_b = a_.written;
  if (row.both_ways) in_b.insert(b_.written.begin(), b_.written.end());
  for (const auto& [side, names] :
       {std::pair{&a_, row.both_ways ? in_b : a_.written}, std::pair{&b_, in_b}}) {
    std::vector<std::string> wanted = {"sub"};
    for (const std::string& name : names) wanted.push_back("sub/" + name);
    std::vector<std::string> tree = testing::ListTree(side->root);
    std::sort(tree.begin(), tree.end());
    EXPECT_EQ(tree, wanted) << side->root;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RacingTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RaceCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace tandemark
