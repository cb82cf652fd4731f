// Runs with an "sftp://" root on a server of the test's own: what keeps a
// run from starting (host keys, logins, a host that cannot be reached), a
// server that goes away mid-run, links on the server and a name taken
// while a copy is made.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/fs/fs.h"
#include "engine/fs/sftp/sftp_file_system.h"
#include "engine/roots/root_folders.h"
#include "engine/roots/subfolders.h"
#include "engine/sync/run_options.h"
#include "engine/sync/sync_run.h"
#include "support/batch_settings.h"
#include "support/hostile_server.h"
#include "support/process_run.h"
#include "support/recording_ui.h"
#include "support/ssh_home.h"
#include "support/ssh_server.h"
#include "support/temp_tree.h"
#include "support/tree_snapshot.h"

namespace tandemark {
namespace {

using testing::kSshAlias;
using testing::NamesIn;
using testing::PatternBytes;
using testing::Seconds;
using testing::SshHome;
using testing::SshServer;
using testing::TempTree;
using Lines = std::vector<std::string>;

constexpr int64_t kWritten = Seconds(1'700'000'000);
constexpr auto kLimit = std::chrono::seconds(30);
constexpr size_t kMiB = 1024 * 1024;  // [bytes]

Lines Split(const std::string& text) {
  Lines lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

class SftpRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"a", "served", "io", "conf"}) tree_.MakeFolder(folder);
    server_ = std::make_unique<SshServer>(tree_.Path("ssh"));
    if (!server_->failure().empty()) GTEST_SKIP() << server_->failure();
  }

  // A home that logs in with `identity` (the server's user key when empty)
  // and trusts `host_key` ("type base64"; none when empty).
  void Home(const std::string& host_key, const std::string& identity = "") {
    home_.reset();
    home_ = std::make_unique<SshHome>(*server_, tree_.Path("home"),
                                      identity.empty() ? server_->IdentityFile() : identity);
    std::filesystem::remove(home_->SshFolder() + "/known_hosts");
    if (!host_key.empty()) home_->TrustKey(host_key);
  }
  void TrustingHome() { Home(server_->HostKey()); }

  // Folders on the server, as runs name them and as the test reaches them.
  std::string Remote(const std::string& relative) const {
    return std::string("sftp://") + kSshAlias + tree_.Path("served/" + relative);
  }
  std::string Served(const std::string& relative) const { return tree_.Path("served/" + relative); }

  // A new key pair of the server's host key type; the public key's line.
  std::string OtherKey(const std::string& name) const {
    const std::string type = server_->HostKey().substr(0, server_->HostKey().find(' '));
    const std::string kind = type == "ssh-ed25519" ? "ed25519"
                             : type == "ssh-rsa"   ? "rsa"
                                                   : "ecdsa";
    const std::string file = tree_.Path(name);
    EXPECT_EQ(testing::RunInstalled({"ssh-keygen", "-q", "-t", kind, "-N", "", "-f", file},
                                    tree_.Path("io"), kLimit),
              "");
    std::string line = *testing::ReadFileAt(file + ".pub");
    line.erase(line.find(' ', line.find(' ') + 1));  // without the comment
    return line;
  }

  std::string Settings(const std::string& source, const std::string& destination,
                       const std::string& items = "/=1\r\n",
                       const std::string& profile_lines = "") const {
    std::string settings =
        testing::BatchSettings(source, destination, "Compare=2\r\n" + profile_lines);
    settings.replace(settings.find("/=1\r\n"), 5, items);
    tree_.WriteFile("conf/t.dat", settings);
    return tree_.Path("conf/t.dat");
  }

  testing::ProcessOutcome Run(const std::string& source, const std::string& destination,
                              const std::string& items = "/=1\r\n") const {
    return testing::RunProcess(
        {TANDEMARK_BINARY, "--run", "Run", "--settings", Settings(source, destination, items)},
        tree_.Path("io"), kLimit);
  }

  TempTree tree_;
  std::unique_ptr<SshServer> server_;
  std::unique_ptr<SshHome> home_;
};

// Batch mode never asks: each of these ends the run before anything is
// read or written, with exit 2 and a message that says what to do.
TEST_F(SftpRootTest, WhatKeepsARunFromStartingIsSaidAndNothingIsWritten) {
  tree_.WriteFile("a/f.txt", "text", kWritten);
  struct Row {
    const char* what;
    std::function<std::string()> prepare;  // root B
    std::vector<std::string> said;
  };
  const std::vector<Row> rows = {
      {"an unknown host",
       [&] {
         Home("");
         return Remote("b");
       },
       {"Host key of fixture is unknown (SHA256:", "Accept it once with: ssh"}},
      {"a changed host key",
       [&] {
         Home(OtherKey("impostor"));
         return Remote("b");
       },
       {"Host key of fixture has changed: known SHA256:", "Refused."}},
      {"a key the server refuses",
       [&] {
         OtherKey("stranger");
         Home(server_->HostKey(), tree_.Path("stranger"));
         return Remote("b");
       },
       {"Authentication failed for "}},
      {"a host that cannot be reached",
       [&] {
         TrustingHome();
         return std::string("sftp://127.0.0.1:1") + Served("b");
       },
       {"Cannot reach 127.0.0.1"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string b = row.prepare();
    const testing::ProcessOutcome outcome = Run(tree_.Path("a"), b);
    EXPECT_EQ(outcome.exit_status, 2);
    for (const std::string& text : row.said) {
      EXPECT_NE(outcome.err.find(text), std::string::npos) << outcome.err;
    }
    EXPECT_EQ(outcome.out, "");
    EXPECT_FALSE(std::filesystem::exists(Served("b")));
  }
}

// The server's sessions are killed while a large file is written: the file
// at hand fails with its line, the run ends saying why, the old copy is
// whole, and the next run completes and clears the leftover.
TEST_F(SftpRootTest, AServerThatGoesAwayMidRunEndsTheRunAndTheNextOneCompletes) {
  TrustingHome();
  tree_.WriteFile("a/big.bin", "old", kWritten);
  ASSERT_EQ(Run(tree_.Path("a"), Remote("b")).exit_status, 0);
  const std::string content = PatternBytes(128 * kMiB, 5);
  tree_.WriteFile("a/big.bin", content, kWritten + Seconds(60));

  testing::Process child(
      {TANDEMARK_BINARY, "--run", "Run", "--settings", Settings(tree_.Path("a"), Remote("b"))},
      tree_.Path("io"));
  const auto under_way = [&] {
    for (const std::string& name : NamesIn(Served("b"))) {
      if (name.starts_with(".tandemark-")) return true;
    }
    return false;
  };
  const auto give_up = std::chrono::steady_clock::now() + kLimit;
  while (!under_way() && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  server_->SignalSftpServers(SIGKILL);
  const testing::ProcessOutcome outcome = child.Wait(kLimit);

  EXPECT_EQ(outcome.exit_status, 2) << outcome.out << outcome.err;
  const Lines lines = Split(outcome.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines.back().starts_with("[Failed] " + Remote("b") + "/big.bin (")) << lines.back();
  EXPECT_NE(outcome.err.find("The connection to fixture was lost"), std::string::npos)
      << outcome.err;
  EXPECT_EQ(testing::ReadFileAt(Served("b/big.bin")), "old");

  const testing::ProcessOutcome again = Run(tree_.Path("a"), Remote("b"));
  EXPECT_EQ(again.exit_status, 0) << again.err;
  EXPECT_TRUE(testing::ReadFileAt(Served("b/big.bin")) == content);
  EXPECT_EQ(NamesIn(Served("b")), Lines{"big.bin"});
}

// A link on the server is never followed to a folder, in either root; a
// link to a file counts as its file, as on a local root.
TEST_F(SftpRootTest, LinksOnTheServerLeadNowhere) {
  TrustingHome();
  tree_.WriteFile("served/outside/secret.txt", "outside", kWritten);
  tree_.WriteFile("served/a/real/f.txt", "f", kWritten);
  tree_.WriteFile("served/a/note.txt", "note", kWritten);
  ASSERT_EQ(symlink(Served("outside").c_str(), Served("a/link").c_str()), 0);
  ASSERT_EQ(symlink(Served("a/note.txt").c_str(), Served("a/note.lnk").c_str()), 0);
  tree_.MakeFolder("served/b");
  ASSERT_EQ(symlink(Served("outside").c_str(), Served("b/real").c_str()), 0);

  testing::RecordingUi ui;
  RootFolders roots(ui);
  EXPECT_EQ(RelativeSubFolders(Remote("a"), false, nullptr, &roots), (Lines{"/", "/real"}));

  const testing::ProcessOutcome into_local =
      Run(Remote("a"), tree_.Path("local"), "/=1\r\n/link=1\r\n/real=1\r\n");
  EXPECT_EQ(into_local.exit_status, 0) << into_local.err;
  EXPECT_EQ(NamesIn(tree_.Path("local")), (Lines{"note.lnk", "note.txt", "real"}));
  EXPECT_EQ(testing::ReadFileAt(tree_.Path("local/note.lnk")), "note");

  const testing::ProcessOutcome into_remote = Run(tree_.Path("local"), Remote("b"), "/real=1\r\n");
  EXPECT_EQ(into_remote.exit_status, 1) << into_remote.out << into_remote.err;
  EXPECT_EQ(NamesIn(Served("outside")), Lines{"secret.txt"}) << "nothing written through";
}

// "Excl hidden files" leaves out what the server's ".hidden" file names, as
// on a local root.
TEST_F(SftpRootTest, HiddenFilesOnTheServerAreLeftOut) {
  TrustingHome();
  tree_.WriteFile("served/a/.hidden", "private.txt\r\n");
  tree_.WriteFile("served/a/private.txt", "mine", kWritten);
  tree_.WriteFile("served/a/public.txt", "ours", kWritten);

  const testing::ProcessOutcome outcome = testing::RunProcess(
      {TANDEMARK_BINARY, "--run", "Run", "--settings",
       Settings(Remote("a"), tree_.Path("local"), "/=1\r\n", "Mask=*\r\nHidden=1\r\n")},
      tree_.Path("io"), kLimit);

  EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
  EXPECT_EQ(NamesIn(tree_.Path("local")), Lines{"public.txt"});
}

// Folders made on the server get their source folders' modes, also the
// last ones of a run, which nothing waits for.
TEST_F(SftpRootTest, FoldersMadeOnTheServerGetTheirSourcesModes) {
  TrustingHome();
  tree_.WriteFile("a/open/f.txt", "text", kWritten);
  tree_.WriteFile("a/open/private/g.txt", "text", kWritten);
  ASSERT_EQ(chmod(tree_.Path("a/open").c_str(), 0775), 0);
  ASSERT_EQ(chmod(tree_.Path("a/open/private").c_str(), 0700), 0);

  const testing::ProcessOutcome outcome =
      Run(tree_.Path("a"), Remote("b"), "/=1\r\n/open=1\r\n/open/private=1\r\n");

  EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
  for (const auto& [folder, mode] :
       {std::pair{"b/open", 0775}, std::pair{"b/open/private", 0700}}) {
    struct stat status {};
    ASSERT_EQ(stat(Served(folder).c_str(), &status), 0) << folder;
    EXPECT_EQ(status.st_mode & 07777, static_cast<mode_t>(mode)) << folder;
  }
}

// Folders that a run makes together on a server are those it makes one by
// one on a disk: every missing level made, a file or a link in the way
// refused, and nothing made through the link.
TEST_F(SftpRootTest, FoldersMadeTogetherAreThoseMadeOneByOne) {
  TrustingHome();
  tree_.MakeFolder("served/outside");
  testing::RecordingUi ui;
  RootFolders roots(ui);
  struct Case {
    const char* relative;
    int error;
  };
  const std::vector<Case> cases = {
      {"new/deep/er", 0},  {"new/side", 0},   {"have", 0}, {"have/inner", 0},
      {"file/x", ENOTDIR}, {"link/x", ELOOP}, {"", 0},     {"new", 0}};
  std::vector<std::string> relatives;
  for (const Case& c : cases) relatives.push_back(c.relative);
  for (const bool on_server : {false, true}) {
    SCOPED_TRACE(on_server ? "on the server" : "on a disk");
    std::filesystem::remove_all(Served("mk"));
    tree_.MakeFolder("served/mk/have");
    tree_.WriteFile("served/mk/file", "in the way", kWritten);
    ASSERT_EQ(symlink(Served("outside").c_str(), Served("mk/link").c_str()), 0);
    const fs::Folder root =
        on_server ? roots.Open(Remote("mk"), false) : fs::Folder::Open(Served("mk"));
    ASSERT_TRUE(root.valid());

    const std::vector<fs::Folder> made = fs::CreateFoldersBelow(root, relatives);

    ASSERT_EQ(made.size(), cases.size());
    for (size_t at = 0; at < cases.size(); ++at) {
      SCOPED_TRACE(cases[at].relative);
      EXPECT_EQ(made[at].error(), cases[at].error);
      if (cases[at].error == 0) {
        EXPECT_TRUE(std::filesystem::is_directory(Served("mk/" + std::string(cases[at].relative))));
        EXPECT_EQ(
            fs::ListFolder(made[at], fs::HiddenEntries::kUnmarked, false).size(),
            fs::ListFolder(Served("mk/" + std::string(cases[at].relative)), true, false).size());
      }
    }
    EXPECT_EQ(NamesIn(Served("outside")), Lines{});
    EXPECT_EQ(NamesIn(Served("mk/new")), (Lines{"deep", "side"}));
  }
}

// A first copy into a server makes only the folders that get a copy (and
// the levels above them); a dry run makes none.
TEST_F(SftpRootTest, OnlyFoldersThatGetACopyAreMade) {
  TrustingHome();
  tree_.WriteFile("a/files/f.txt", "f", kWritten);
  tree_.WriteFile("a/masked/x.bak", "x", kWritten);
  tree_.WriteFile("a/dotted/.profile.txt", "p", kWritten);
  tree_.MakeFolder("a/empty/inner");
  tree_.WriteFile("a/only/deeper/g.txt", "g", kWritten);
  ASSERT_EQ(chmod(tree_.Path("a/only/deeper").c_str(), 0750), 0);
  RunOptions options;
  options.root_a = tree_.Path("a");
  options.root_b = Remote("b/new");
  options.mask = "*.txt";
  options.folders = {{"/", true},      {"/dotted", true}, {"/empty", true}, {"/empty/inner", true},
                     {"/files", true}, {"/masked", true}, {"/only", true},  {"/only/deeper", true}};
  options.copies_at_once = kCopiesAtOnce;
  const auto now = [] { return std::chrono::system_clock::now(); };

  options.dry_run = true;
  testing::RecordingUi dry_ui;
  ASSERT_TRUE(RunSync(options, dry_ui, now));
  EXPECT_FALSE(std::filesystem::exists(Served("b")));

  options.dry_run = false;
  testing::RecordingUi ui;
  const std::optional<RunResult> result = RunSync(options, ui, now);

  ASSERT_TRUE(result);
  EXPECT_EQ(ui.lines, dry_ui.lines);
  EXPECT_EQ(ui.lines, (Lines{"[New file] " + Remote("b/new") + "/files/f.txt",
                             "[New file] " + Remote("b/new") + "/only/deeper/g.txt"}));
  EXPECT_EQ(NamesIn(Served("b/new")), (Lines{"files", "only"}));
  EXPECT_EQ(NamesIn(Served("b/new/only")), Lines{"deeper"});
  struct stat status {};
  ASSERT_EQ(stat(Served("b/new/only/deeper").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0750u);
}

// Slashes that end a root change nothing; a server's top folder is a root
// like any other.
TEST_F(SftpRootTest, RootsEndingInSlashesNameTheSameFolders) {
  TrustingHome();
  tree_.WriteFile("served/top/f.txt", "text", kWritten);
  const std::string copied = tree_.Path("local") + Served("top") + "/f.txt";

  const testing::ProcessOutcome outcome = Run(std::string("sftp://") + kSshAlias + "/",
                                              tree_.Path("local") + "//", Served("top") + "=1\r\n");

  EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
  EXPECT_NE(outcome.out.find("[New file] " + copied + "\n"), std::string::npos) << outcome.out;
  EXPECT_EQ(testing::ReadFileAt(copied), "text");
}

// A server keeps no archive flags: every file there carries one, and a
// reset leaves it, so "Archive only" looks at each file on every run.
TEST_F(SftpRootTest, EveryFileOnTheServerCarriesTheArchiveFlag) {
  TrustingHome();
  tree_.WriteFile("served/a/f.txt", "text", kWritten);
  const std::vector<std::string> command = {
      TANDEMARK_BINARY, "--run", "Run", "--settings",
      Settings(Remote("a"), tree_.Path("local"), "/=1\r\n", "Mask=*\r\nArchive=1\r\nReset=1\r\n")};

  const testing::ProcessOutcome first = testing::RunProcess(command, tree_.Path("io"), kLimit);
  const testing::ProcessOutcome again = testing::RunProcess(command, tree_.Path("io"), kLimit);

  EXPECT_EQ(first.exit_status, 0) << first.err;
  EXPECT_NE(first.out.find(" Files: 1/1 "), std::string::npos) << first.out;
  EXPECT_EQ(testing::ReadFileAt(tree_.Path("local/f.txt")), "text");
  EXPECT_EQ(again.exit_status, 0) << again.err;
  EXPECT_NE(again.out.find(" Files: 1/0 "), std::string::npos) << again.out;
}

// Files read from a server are copied alongside each other, as into one:
// each copy waits for the server's answers, not for the others.
TEST_F(SftpRootTest, CopiesFromAServerRunAlongside) {
  TrustingHome();
  for (int file = 0; file < 24; ++file) {
    tree_.WriteFile("served/a/f" + std::to_string(file) + ".txt", "text", kWritten);
  }
  RunOptions options;
  options.root_a = Remote("a");
  options.root_b = tree_.Path("local");
  options.mask_mode = MaskMode::kNeither;
  options.folders = {{"/", true}};
  options.copies_at_once = kCopiesAtOnce;
  std::atomic<int> under_way{0};
  std::atomic<int> most{0};
  const fs::TransferFn transfer = [&](fs::ReadableFile& in, fs::TemporaryFile& out,
                                      uint64_t length) {
    const int now = ++under_way;
    for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
    }
    // Until another copy is under way too, once its connection is made.
    const auto give_up = std::chrono::steady_clock::now() + kLimit;
    while (most < 2 && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const int error = fs::TransferData(in, out, length);
    --under_way;
    return error;
  };
  testing::RecordingUi ui;

  const std::optional<RunResult> result = RunSync(
      options, ui, [] { return std::chrono::system_clock::now(); }, transfer);

  ASSERT_TRUE(result);
  EXPECT_EQ(result->tally.actions, 24);
  EXPECT_EQ(NamesIn(tree_.Path("local")).size(), 24u);
  EXPECT_GT(most, 1);
}

// Folders on the server are listed many at once, ahead of the pairs, and
// copies stream on from one folder into the next; the lines still come
// folder by folder, as a run one file after another gives them, and a
// run after it finds nothing to do.
TEST_F(SftpRootTest, ManyFoldersGiveTheirLinesInTheirOrder) {
  TrustingHome();
  struct Case {
    const char* name;
    bool from_server;
  };
  for (const Case& c : {Case{"into the server", false}, Case{"from the server", true}}) {
    SCOPED_TRACE(c.name);
    const std::string source_folder = c.from_server ? "served/a" : "a";
    // A target root whose last two levels are made by the run.
    const std::string target_folder = c.from_server ? "b/deeper" : "served/b/deeper";
    std::filesystem::remove_all(tree_.Path(source_folder));
    std::filesystem::remove_all(tree_.Path(c.from_server ? "b" : "served/b"));
    for (int file = 0; file < 2; ++file) {
      tree_.WriteFile(source_folder + "/r" + std::to_string(file) + ".txt", "root", kWritten);
    }
    for (int file = 0; file < 12; ++file) {
      tree_.WriteFile(source_folder + "/one/f" + std::to_string(file) + ".txt", "one", kWritten);
    }
    for (int file = 0; file < 3; ++file) {
      tree_.WriteFile(source_folder + "/two/g" + std::to_string(file) + ".txt", "two", kWritten);
    }
    tree_.WriteFile(source_folder + "/two/older.txt", "new", kWritten + Seconds(60));
    if (!c.from_server) {
      const testing::ProcessOutcome made = Run(tree_.Path("a"), Remote("b/deeper"));
      ASSERT_EQ(made.exit_status, 0) << made.err;
      EXPECT_EQ(NamesIn(Served("b/deeper")), (Lines{"r0.txt", "r1.txt"}));
      std::filesystem::remove_all(Served("b"));
    }
    tree_.WriteFile(target_folder + "/two/older.txt", "old", kWritten);
    RunOptions options;
    options.root_a = c.from_server ? Remote("a") : tree_.Path("a");
    options.root_b = c.from_server ? tree_.Path("b/deeper") : Remote("b/deeper");
    options.mask_mode = MaskMode::kNeither;
    options.folders = {{"/", true}, {"/one", true}, {"/missing", true}, {"/two", true}};
    options.copies_at_once = kCopiesAtOnce;
    const auto now = [] { return std::chrono::system_clock::now(); };

    testing::RecordingUi ui;
    const std::optional<RunResult> result = RunSync(options, ui, now);

    ASSERT_TRUE(result);
    EXPECT_EQ(result->tally.actions, 18);
    EXPECT_EQ(result->tally.failed, 0);
    const std::string target = options.root_b;
    int folder_at = 0;
    for (const std::string& line : ui.lines) {
      const int folder = line.find(target + "/one/") != std::string::npos   ? 1
                         : line.find(target + "/two/") != std::string::npos ? 2
                                                                            : 0;
      EXPECT_GE(folder, folder_at) << line;
      folder_at = folder;
    }
    EXPECT_NE(
        std::find(ui.lines.begin(), ui.lines.end(), "[Replaced] " + target + "/two/older.txt"),
        ui.lines.end());
    EXPECT_EQ(NamesIn(tree_.Path(target_folder + "/one")).size(), 12u);
    EXPECT_EQ(testing::ReadFileAt(tree_.Path(target_folder + "/two/older.txt")), "new");

    testing::RecordingUi again_ui;
    const std::optional<RunResult> again = RunSync(options, again_ui, now);
    ASSERT_TRUE(again);
    EXPECT_EQ(again_ui.lines, Lines{});
    EXPECT_EQ(again->tally.files_viewed, 18);
  }
}

// A LogLevel in ~/.ssh/config, which ssh users set to quieten ssh, does not
// let the SSH library's notes into a run's output.
TEST_F(SftpRootTest, TheSshLogLevelAddsNothingToTheOutput) {
  TrustingHome();
  std::ofstream(home_->SshFolder() + "/config", std::ios::app) << "  LogLevel DEBUG3\n";
  // Enough files for copies alongside, which log in on threads of their own.
  for (int file = 0; file < 24; ++file) {
    tree_.WriteFile("a/f" + std::to_string(file) + ".txt", "text", kWritten);
  }

  const testing::ProcessOutcome outcome = Run(tree_.Path("a"), Remote("b"));

  EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(Split(outcome.out).size(), 25u) << outcome.out;
}

// Both roots on one server: each copy holds a session of each, many copies
// at once, and none waits for ever for its second.
TEST_F(SftpRootTest, BothRootsOnOneServer) {
  TrustingHome();
  for (int file = 0; file < 40; ++file) {
    tree_.WriteFile("served/a/f" + std::to_string(file) + ".txt", "text", kWritten);
  }

  const testing::ProcessOutcome outcome = Run(Remote("a"), Remote("b"));

  EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
  EXPECT_EQ(NamesIn(Served("b")).size(), 40u);
  EXPECT_EQ(testing::ReadFileAt(Served("b/f39.txt")), "text");
}

// A server that takes fewer connections than a run wants slows the run
// and ends nothing: every file is copied, with one remark on the connections
// it got. "One session" serves the first sftp-server and ends each later one
// at once (a lock folder made by the first); "few logins at once" drops new
// connections while one is still logging in.
TEST_F(SftpRootTest, FurtherConnectionsThatFailOnlySlowTheRun) {
  const std::string lock = tree_.Path("served-one");
  const std::string one_session =
      "/bin/sh -c 'mkdir " + lock + " 2>/dev/null && exec /usr/lib/openssh/sftp-server'";
  const std::string one_at_a_time = "Fewer connections to fixture: copies run 1 at a time\n";
  struct Row {
    const char* what;
    testing::SshServerOptions server;
    const char* source;  // "served/..." on the server
    const char* target;
    bool one_session;  // else the number of connections it gets is left to chance
  };
  const std::vector<Row> rows = {
      {"one session, into it", {false, "", one_session}, "a", "served/b", true},
      {"one session, from it", {false, "", one_session}, "served/a", "b", true},
      {"one session, both roots", {false, "", one_session}, "served/a", "served/b", true},
      {"few logins at once", {false, "MaxStartups 1:100:1\n", ""}, "a", "served/b", false},
  };
  int server = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::filesystem::remove_all(lock);
    for (const char* folder : {"a", "b", "served/a", "served/b"}) {
      std::filesystem::remove_all(tree_.Path(folder));
    }
    server_ =
        std::make_unique<SshServer>(tree_.Path("limited" + std::to_string(++server)), row.server);
    ASSERT_EQ(server_->failure(), "");
    TrustingHome();
    // More than the copies alongside, so that each wants a connection.
    for (int file = 0; file < 12; ++file) {
      tree_.WriteFile(std::string(row.source) + "/f" + std::to_string(file) + ".txt",
                      "text " + std::to_string(file), kWritten);
    }
    const auto root = [&](const std::string& folder) {
      return folder.starts_with("served/") ? Remote(folder.substr(7)) : tree_.Path(folder);
    };

    const testing::ProcessOutcome outcome = Run(root(row.source), root(row.target));

    EXPECT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.exit_status, 0) << outcome.out << outcome.err;
    EXPECT_EQ(Split(outcome.out).size(), 13u) << outcome.out;
    EXPECT_EQ(NamesIn(tree_.Path(row.target)).size(), 12u);
    EXPECT_EQ(testing::ReadFileAt(tree_.Path(std::string(row.target) + "/f11.txt")), "text 11");
    if (row.one_session) {
      EXPECT_EQ(outcome.err, one_at_a_time);
    } else if (!outcome.err.empty()) {
      EXPECT_TRUE(outcome.err.starts_with("Fewer connections to fixture: copies run "))
          << outcome.err;
      EXPECT_EQ(Split(outcome.err).size(), 1u) << outcome.err;
    }
  }
}

// A run opens many connections, but only a few logins at a time: a server
// that drops new connections beyond six not yet logged in (as OpenSSH does
// from ten on) never sees so many, and the run needs no fewer connections.
TEST_F(SftpRootTest, ConnectionsLogInAFewAtATime) {
  server_ = std::make_unique<SshServer>(tree_.Path("limited"),
                                        testing::SshServerOptions{false, "MaxStartups 6\n", ""});
  ASSERT_EQ(server_->failure(), "");
  TrustingHome();
  constexpr int kFiles = 60;  // more than the copies alongside
  for (int file = 0; file < kFiles; ++file) {
    tree_.WriteFile("a/f" + std::to_string(file) + ".txt", "text", kWritten);
  }

  const testing::ProcessOutcome outcome = Run(tree_.Path("a"), Remote("b"));

  EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(NamesIn(Served("b")).size(), static_cast<size_t>(kFiles));
}

// A server that answers at once gets eight connections for its copies, and
// one for requests: more would only contend for the processors. One that
// answers slowly gets more, so that more copies wait for it at once. A
// thread that holds sessions gets a new one while there is room, else its
// own again.
TEST_F(SftpRootTest, OnlyADistantServerGetsManyConnections) {
  testing::HostileServer distant(
      tree_.Path("distant"), std::string(TANDEMARK_SOURCE_DIR) + "/tests/support/hostile_sftp.py");
  ASSERT_EQ(distant.failure(), "");
  distant.SetCase("slow-replies", {"50"});
  constexpr size_t kLeases = 10;
  for (const bool far : {false, true}) {
    SCOPED_TRACE(far ? "far" : "near");
    const SshServer& server = far ? distant.server() : *server_;
    home_.reset();
    home_ = std::make_unique<SshHome>(server, tree_.Path("home"), server.IdentityFile());
    home_->TrustKey(server.HostKey());
    sftp::Address address;
    address.host = kSshAlias;
    std::string failure;
    const std::shared_ptr<sftp::FileSystem> system =
        sftp::FileSystem::Connect(address, nullptr, nullptr, failure);
    ASSERT_TRUE(system) << failure;
    std::vector<std::unique_ptr<sftp::FileSystem::Lease>> leases;
    std::set<const sftp::Session*> sessions;
    for (size_t lease = 0; lease < kLeases; ++lease) {
      leases.push_back(system->Borrow(sftp::FileSystem::Use::kFile));
      ASSERT_NE(leases.back()->get(), nullptr);
      sessions.insert(leases.back()->get());
    }
    EXPECT_EQ(sessions.size(), far ? kLeases : size_t{9});
  }
}

// Another user takes a new file's name on the server while its copy is
// made: the later file stays, and nothing is written over it unseen.
TEST_F(SftpRootTest, ANameTakenWhileTheCopyIsMadeIsNotReplaced) {
  TrustingHome();
  tree_.WriteFile("a/f.txt", "ours", kWritten);
  tree_.MakeFolder("served/b");
  RunOptions options;
  options.root_a = tree_.Path("a");
  options.root_b = Remote("b");
  options.mask_mode = MaskMode::kNeither;
  options.folders = {{"/", true}};
  testing::RecordingUi ui;
  const fs::TransferFn take_first = [&](fs::ReadableFile& in, fs::TemporaryFile& out,
                                        uint64_t length) {
    tree_.WriteFile("served/b/f.txt", "theirs", kWritten + Seconds(60));
    return fs::TransferData(in, out, length);
  };

  const std::optional<RunResult> result = RunSync(
      options, ui, [] { return std::chrono::system_clock::now(); }, take_first);

  ASSERT_TRUE(result);
  EXPECT_EQ(ui.lines, Lines{});
  EXPECT_EQ(testing::ReadFileAt(Served("b/f.txt")), "theirs");
  EXPECT_EQ(NamesIn(Served("b")), Lines{"f.txt"});
}

// Answers the passphrase of a locked key, and counts the questions.
class PassphraseUi : public testing::RecordingUi {
 public:
  std::optional<std::string> AskSecret(const std::string& /*prompt*/) override {
    ++asked;
    return std::string("open sesame");
  }
  int asked = 0;
};

// The copies alongside log in on connections of their own: the passphrase
// that unlocked the first is given to them, and the user is asked once.
TEST_F(SftpRootTest, APassphraseIsAskedOnceARun) {
  ASSERT_EQ(testing::RunInstalled({"ssh-keygen", "-q", "-p", "-P", "", "-N", "open sesame", "-f",
                                   server_->IdentityFile()},
                                  tree_.Path("io"), kLimit),
            "");
  TrustingHome();
  for (int file = 0; file < 24; ++file) {
    tree_.WriteFile("a/f" + std::to_string(file) + ".txt", "text", kWritten);
  }
  RunOptions options;
  options.root_a = tree_.Path("a");
  options.root_b = Remote("b");
  options.mask_mode = MaskMode::kNeither;
  options.folders = {{"/", true}};
  options.copies_at_once = kCopiesAtOnce;
  PassphraseUi ui;

  const std::optional<RunResult> result =
      RunSync(options, ui, [] { return std::chrono::system_clock::now(); });

  ASSERT_TRUE(result);
  EXPECT_EQ(result->tally.actions, 24);
  EXPECT_EQ(NamesIn(Served("b")).size(), 24u);
  EXPECT_EQ(ui.asked, 1);
}

}  // namespace
}  // namespace tandemark
