// Runs against a server that lies, one way a case: names that lead out of
// the folder or are cut short, attributes left out, a close that fails, a
// rename that does nothing, listings that never end, replies nobody asked
// for. Whatever it says, nothing outside the local root is written, nothing
// that did not happen is told as done, and the run ends by itself.
#include "support/hostile_server.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/batch_settings.h"
#include "support/process_run.h"
#include "support/ssh_home.h"
#include "support/temp_tree.h"
#include "support/tree_snapshot.h"

namespace tandemark {
namespace {

using testing::HostileServer;
using testing::kSshAlias;
using testing::NamesIn;
using testing::Seconds;
using testing::SshHome;
using testing::TempTree;
using Lines = std::vector<std::string>;

constexpr int64_t kOld = Seconds(1'600'000'000);
constexpr int64_t kNew = Seconds(1'700'000'000);
constexpr auto kLimit = std::chrono::seconds(60);
constexpr char kServed[] = "served";  // the server's root
constexpr char kLocal[] = "local/root";
constexpr char kNameRefused[] = " (the server sent a name that cannot be a file name)";

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class HostileServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"io", "conf", kServed}) tree_.MakeFolder(folder);
    // Where a write that climbs out of the local root would land.
    tree_.WriteFile("local/victim.txt", "victim", kOld);
    tree_.WriteFile(std::string(kLocal) + "/keep.txt", "keep", kOld);
    tree_.MakeFolder(std::string(kLocal) + "/sub");
    server_ = std::make_unique<HostileServer>(
        tree_.Path("ssh"), std::string(TANDEMARK_SOURCE_DIR) + "/tests/support/hostile_sftp.py");
    if (!server_->failure().empty()) GTEST_SKIP() << server_->failure();
    home_ = std::make_unique<SshHome>(server_->server(), tree_.Path("home"),
                                      server_->server().IdentityFile());
    home_->TrustKey(server_->server().HostKey());
  }

  std::string Remote() const { return std::string("sftp://") + kSshAlias + Served(""); }
  std::string Served(const std::string& relative) const {
    return tree_.Path(std::string(kServed) + (relative.empty() ? "" : "/" + relative));
  }
  std::string Local(const std::string& relative) const {
    return tree_.Path(std::string(kLocal) + "/" + relative);
  }

  std::vector<std::string> Command(const std::string& source, const std::string& destination,
                                   int type, bool dry_run) const {
    tree_.WriteFile("conf/t.dat",
                    testing::BatchSettings(source, destination,
                                           "Compare=2\r\nType=" + std::to_string(type) + "\r\n"));
    std::vector<std::string> argv = {TANDEMARK_BINARY, "--run", "Run", "--settings",
                                     tree_.Path("conf/t.dat")};
    if (dry_run) argv.push_back("--dry-run");
    return argv;
  }
  // From the server into the local root, as A >> B or as A << B.
  testing::ProcessOutcome FromServer(bool backwards = false, bool dry_run = false) const {
    const std::vector<std::string> argv = backwards
                                              ? Command(tree_.Path(kLocal), Remote(), 1, dry_run)
                                              : Command(Remote(), tree_.Path(kLocal), 0, dry_run);
    return testing::RunProcess(argv, tree_.Path("io"), kLimit);
  }
  testing::ProcessOutcome ToServer() const {
    return testing::RunProcess(Command(tree_.Path(kLocal), Remote(), 0, false), tree_.Path("io"),
                               kLimit);
  }

  // Everything the local side holds: the root's files and all beside it.
  // The root's own time changes with every file a run adds.
  testing::TreeSnapshot LocalSide() const {
    testing::TreeSnapshot snapshot = testing::SnapshotTree(tree_.Path("local"));
    snapshot.erase("root");
    return snapshot;
  }

  TempTree tree_;
  std::unique_ptr<HostileServer> server_;
  std::unique_ptr<SshHome> home_;
};

// A name that is not one component is never joined to a local folder: the
// run says so in a failed line and goes on with the other files, also when
// the local root is A and in a dry run.
TEST_F(HostileServerTest, NamesThatAreNoFileNamesAreNeverWritten) {
  tree_.WriteFile(std::string(kServed) + "/x.txt", "served", kNew);
  tree_.WriteFile(std::string(kServed) + "/fine.txt", "fine", kNew);
  struct Row {
    const char* what;
    std::string fake;   // the name the server gives x.txt
    std::string shown;  // as the line shows it
  };
  const std::string victim = tree_.Path("local/victim.txt");
  const std::vector<Row> rows = {
      {"absolute", victim, victim},
      {"climbing", "../victim.txt", "../victim.txt"},
      {"through a folder", "sub/../../victim.txt", "sub/../../victim.txt"},
      {"empty", "", ""},
      {"cut short at NUL", std::string("keep.txt\0evil", 13), "keep.txt?evil"},
      {"NUL inside", std::string("a\0b.txt", 7), "a?b.txt"},
  };
  for (const Row& row : rows) {
    server_->SetCase("rename-entry", {"x.txt", row.fake});
    for (const bool backwards : {false, true}) {
      for (const bool dry_run : {true, false}) {
        SCOPED_TRACE(std::string(row.what) + (backwards ? ", A << B" : ", A >> B") +
                     (dry_run ? ", dry run" : ""));
        std::filesystem::remove(Local("fine.txt"));
        const testing::TreeSnapshot before = LocalSide();
        const testing::ProcessOutcome outcome = FromServer(backwards, dry_run);
        EXPECT_EQ(outcome.exit_status, 1) << outcome.out << outcome.err;
        EXPECT_TRUE(Has(outcome.out, "[Failed] " + Remote() + "/" + row.shown + kNameRefused))
            << outcome.out;
        EXPECT_TRUE(Has(outcome.out, "[New file] " + Local("fine.txt"))) << outcome.out;
        testing::TreeSnapshot after = LocalSide();
        testing::DropSubtree(after, "root/fine.txt");
        EXPECT_EQ(after, before);
      }
    }
  }
}

// What the server leaves out of a file's attributes is never read as a
// zero: without the size or the time the file is not copied; without the
// mode the copy gets the bits a new file gets here.
TEST_F(HostileServerTest, AttributesLeftOutAreFailuresNotZeros) {
  tree_.WriteFile(std::string(kServed) + "/x.txt", "served", kNew);
  tree_.WriteFile(std::string(kServed) + "/keep.txt", "newer", kNew);
  const std::string size_failed = " (the server did not tell its size)";
  const std::string time_failed = " (the server did not tell its modification time)";
  struct Row {
    const char* which;
    const char* where;
    std::string failed;  // empty: copied
  };
  const std::vector<Row> rows = {
      {"size", "stat", size_failed},
      {"times", "stat", time_failed},
      {"size", "readdir", size_failed},
      {"times", "readdir", time_failed},
      {"mode", "stat", ""},
  };
  const mode_t umask_now = umask(022);
  umask(umask_now);
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.which) + " left out of " + row.where);
    std::filesystem::remove(Local("x.txt"));
    tree_.WriteFile(std::string(kLocal) + "/keep.txt", "keep", kOld);
    server_->SetCase("strip-attrs", {row.which, row.where});
    const testing::TreeSnapshot before = LocalSide();
    const testing::ProcessOutcome outcome = FromServer();
    if (row.failed.empty()) {
      EXPECT_EQ(outcome.exit_status, 0) << outcome.out << outcome.err;
      EXPECT_EQ(tree_.ReadFile(std::string(kLocal) + "/x.txt"), "served");
      struct stat copied {};
      ASSERT_EQ(stat(Local("x.txt").c_str(), &copied), 0);
      EXPECT_EQ(copied.st_mode & 07777, 0666 & ~umask_now);
      continue;
    }
    EXPECT_EQ(outcome.exit_status, 1) << outcome.out << outcome.err;
    EXPECT_TRUE(Has(outcome.out, "[Failed] " + Local("x.txt") + row.failed)) << outcome.out;
    EXPECT_TRUE(Has(outcome.out, "[Failed] " + Local("keep.txt") + row.failed)) << outcome.out;
    EXPECT_FALSE(Has(outcome.out, "[New file]")) << outcome.out;
    EXPECT_FALSE(Has(outcome.out, "[Replaced]")) << outcome.out;
    EXPECT_EQ(LocalSide(), before);
  }
}

// A copy to the server takes its name only when the server closed it
// without complaint, and counts as made only when the name then shows the
// file written: otherwise the target stays as it was and no temporary is
// left.
TEST_F(HostileServerTest, ACopyToTheServerIsDoneOnlyWhenTheServerShowsIt) {
  tree_.WriteFile(std::string(kLocal) + "/new.txt", "new content", kNew);
  tree_.WriteFile(std::string(kLocal) + "/keep.txt", "newer content", kNew);
  struct Row {
    const char* what;
    const char* reason;
  };
  const std::vector<Row> rows = {
      {"close-fails", " (Input/output error)"},
      {"rename-lies", " (the server did not rename the copy)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    tree_.WriteFile(std::string(kServed) + "/keep.txt", "old", kOld);
    std::filesystem::remove(Served("new.txt"));
    server_->SetCase(row.what, {});
    const testing::ProcessOutcome outcome = ToServer();
    EXPECT_EQ(outcome.exit_status, 1) << outcome.out << outcome.err;
    for (const char* name : {"new.txt", "keep.txt"}) {
      EXPECT_TRUE(Has(outcome.out, "[Failed] " + Remote() + "/" + name + row.reason))
          << outcome.out;
    }
    EXPECT_FALSE(Has(outcome.out, "[New file]")) << outcome.out;
    EXPECT_FALSE(Has(outcome.out, "[Replaced]")) << outcome.out;
    EXPECT_EQ(NamesIn(Served("")), Lines{"keep.txt"});
    EXPECT_EQ(tree_.ReadFile(std::string(kServed) + "/keep.txt"), "old");
    EXPECT_EQ(tree_.Modified(std::string(kServed) + "/keep.txt"), kOld);
  }
}

// A listing ends at the first answer without entries; one that repeats
// itself, a reply to a request never made and a packet beyond the
// protocol's size end the connection as malformed. Every run ends by
// itself.
TEST_F(HostileServerTest, ListingsAndRepliesThatNeverEndEndTheRun) {
  tree_.WriteFile(std::string(kServed) + "/x.txt", "served", kNew);
  struct Row {
    const char* what;
    int exit_status;
  };
  const std::vector<Row> rows = {
      {"readdir-no-eof", 0},
      {"readdir-repeats", 2},
      {"unknown-id", 2},
      {"oversized", 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::filesystem::remove(Local("x.txt"));
    server_->SetCase(row.what, {});
    const testing::TreeSnapshot before = LocalSide();
    const testing::ProcessOutcome outcome = FromServer();
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.exit_status, row.exit_status) << outcome.out << outcome.err;
    testing::TreeSnapshot after = LocalSide();
    if (row.exit_status == 0) {
      EXPECT_EQ(tree_.ReadFile(std::string(kLocal) + "/x.txt"), "served");
      testing::DropSubtree(after, "root/x.txt");
    } else {
      EXPECT_TRUE(Has(outcome.err, "The server fixture sent a malformed SFTP reply"))
          << outcome.err;
      EXPECT_FALSE(Has(outcome.out, "[New file]")) << outcome.out;
    }
    EXPECT_EQ(after, before);
  }
}

// A server that stops answering holds a run no longer than the user wants:
// SIGTERM ends it within seconds, well inside the time-out.
TEST_F(HostileServerTest, SigtermEndsARunThatWaitsForTheServer) {
  tree_.WriteFile(std::string(kServed) + "/x.txt", "served", kNew);
  server_->SetCase("hang-readdir", {});
  testing::Process child(Command(Remote(), tree_.Path(kLocal), 0, false), tree_.Path("io"));
  const auto give_up = std::chrono::steady_clock::now() + kLimit;
  while (!server_->Hung() && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(server_->Hung());
  const auto signalled = std::chrono::steady_clock::now();
  child.Signal(SIGTERM);
  const testing::ProcessOutcome outcome = child.Wait(kLimit);
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(5));
  EXPECT_EQ(outcome.exit_status, 128 + SIGTERM) << outcome.out << outcome.err;
  EXPECT_FALSE(tree_.Exists(std::string(kLocal) + "/x.txt"));
}

}  // namespace
}  // namespace tandemark
