// The window with a root on a server: the subfolder list walked there, runs
// into it, and the host key and password asked in the window's boxes.
#include <unistd.h>

#include <QDir>
#include <QLabel>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "support/process_run.h"
#include "support/ssh_home.h"
#include "support/ssh_server.h"
#include "ui/form_harness.h"

namespace tandemark::testing {
namespace {

constexpr auto kLimit = std::chrono::seconds(20);

// The window over a server of its own, which serves this machine's files:
// a root on it is a path of the tree behind "sftp://fixture".
class FormSftpTest : public FormTest {
 protected:
  // A HOME that reaches the server with `identity` (the key it takes when
  // empty) and trusts its host key when `trusted`; the reason to skip when
  // the server does not start.
  std::string StartServer(bool trusted, bool offer_password = false,
                          const std::string& identity = "") {
    tree.MakeFolder("io");
    server = std::make_unique<SshServer>(tree.Path("ssh"), offer_password);
    if (!server->failure().empty()) return server->failure();
    home = std::make_unique<SshHome>(*server, tree.Path("home"),
                                     identity.empty() ? server->IdentityFile() : identity);
    if (trusted) home->TrustKey(server->HostKey());
    return "";
  }

  static std::string Remote(const std::string& path) {
    return std::string("sftp://") + kSshAlias + path;
  }

  // Root A's dialog cancelled while the field holds `root`.
  void CancelRootADialog(const std::string& root) {
    SetText("sourcefolder", root);
    auto* root_a = Get<FolderField>("sourcefolder");
    root_a->setChooseFolder([this](QWidget*, const QString& start) -> std::optional<QString> {
      dialog_starts.push_back(start.toStdString());
      return std::nullopt;
    });
    root_a->Browse();
    Settle();
  }

  std::string Status() const { return Get<QLabel>("Panel1")->text().toStdString(); }

  std::vector<std::string> dialog_starts;
  std::unique_ptr<SshServer> server;
  std::unique_ptr<SshHome> home;
};

TEST_F(FormSftpTest, RemoteRootAIsListedOnItsServerAndOpensThere) {
  if (std::string why = StartServer(/*trusted=*/true); !why.empty()) GTEST_SKIP() << why;
  for (const char* folder : {"a/docs/2009", "a/.config", "a/zeta"}) tree.MakeFolder(folder);
  ASSERT_EQ(symlink(tree.Path("a/docs").c_str(), tree.Path("a/link").c_str()), 0);
  Open();

  CancelRootADialog(Remote(A()));

  EXPECT_EQ(dialog_starts, std::vector<std::string>{QDir::homePath().toStdString()});
  auto* list = Get<QListWidget>("FolderList");
  EXPECT_EQ(Entries(*list),
            (std::vector<FolderEntry>{
                {"/", false}, {"/docs", false}, {"/docs/2009", false}, {"/zeta", false}}));
  EXPECT_EQ(Get<FolderField>("sourcefolder")->text().toStdString(), Remote(A()));
  EXPECT_EQ(messages.shown, std::vector<FakeMessageBoxes::Shown>{});

  list->setCurrentRow(1);
  form->FolderListDblClick();
  EXPECT_EQ(desktop.opened, std::vector<std::string>{Remote(A()) + "/docs"});
}

TEST_F(FormSftpTest, RunIntoARemoteRootBCopies) {
  if (std::string why = StartServer(/*trusted=*/true); !why.empty()) GTEST_SKIP() << why;
  tree.WriteFile("a/docs/report.txt", "report");
  Open();
  ChooseRootsAndTickAll();
  SetText("destfolder", Remote(B()));

  SyncNow();

  EXPECT_EQ(tree.ReadFile("b/docs/report.txt"), "report");
  EXPECT_EQ(Lines(*Get<QListWidget>("ListBox1")),
            std::vector<std::string>{"[New file] " + Remote(B()) + "/docs/report.txt"});
  EXPECT_EQ(messages.shown, std::vector<FakeMessageBoxes::Shown>{});
}

// A server that serves one session and ends every later one at once: the
// run goes on through the one it has, and says so on the status line.
TEST_F(FormSftpTest, FewerConnectionsAreRemarkedOnTheStatusLine) {
  const std::string one_session = "/bin/sh -c 'mkdir " + tree.Path("served-one") +
                                  " 2>/dev/null && exec /usr/lib/openssh/sftp-server'";
  server = std::make_unique<SshServer>(tree.Path("ssh"), SshServerOptions{false, "", one_session});
  if (!server->failure().empty()) GTEST_SKIP() << server->failure();
  home = std::make_unique<SshHome>(*server, tree.Path("home"), server->IdentityFile());
  home->TrustKey(server->HostKey());
  for (int file = 0; file < 12; ++file) {
    tree.WriteFile("a/f" + std::to_string(file) + ".txt", "text");
  }
  // Copies wait until the remark is in view, so that the run outlasts it.
  std::atomic<bool> remarked{false};
  transfer = [&](fs::ReadableFile& in, fs::TemporaryFile& out, uint64_t length) {
    const auto give_up = std::chrono::steady_clock::now() + kLimit;
    while (!remarked && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return fs::TransferData(in, out, length);
  };
  Open();
  ChooseRootsAndTickAll();
  SetText("destfolder", Remote(B()));

  Click("Button1");
  std::string shown;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        if (!remarked && Status().find("Fewer connections to fixture") != std::string::npos) {
          shown = Status();
          remarked = true;
        }
        return !form->Working();
      },
      60'000));

  EXPECT_TRUE(shown.ends_with("\nFewer connections to fixture: copies run 1 at a time")) << shown;
  EXPECT_EQ(tree.ReadFile("b/f11.txt"), "text");
  EXPECT_EQ(Lines(*Get<QListWidget>("ListBox1")).size(), 12u);
  EXPECT_TRUE(Status().starts_with("       Last sync: ")) << Status();
}

struct HostRow {
  const char* name;
  MessageBoxes::Answer answer;
};

class UnknownHostTest : public FormSftpTest, public ::testing::WithParamInterface<HostRow> {};

TEST_P(UnknownHostTest, IsAskedAndOnlyYesTrustsItAndRuns) {
  if (std::string why = StartServer(/*trusted=*/false); !why.empty()) GTEST_SKIP() << why;
  const std::string fingerprint = Fingerprint(tree.Path("ssh/host_key.pub"), tree.Path("io"));
  ASSERT_FALSE(fingerprint.empty());
  tree.WriteFile("a/report.txt", "report");
  Open();
  ChooseRootsAndTickAll();
  SetText("destfolder", Remote(B()));
  messages.host_answers = {GetParam().answer};

  SyncNow();

  const FakeMessageBoxes::Shown question{
      "TrustHost", "Host fixture is not known.\r\nKey fingerprint: " + fingerprint +
                       "\r\nTrust it and add its key to known_hosts?"};
  if (GetParam().answer == MessageBoxes::Answer::kYes) {
    EXPECT_EQ(messages.shown, std::vector<FakeMessageBoxes::Shown>{question});
    EXPECT_EQ(tree.ReadFile("b/report.txt"), "report");
    EXPECT_EQ(home->KnownHosts(),
              "[127.0.0.1]:" + std::to_string(server->port()) + " " + server->HostKey() + "\n");
    EXPECT_TRUE(Status().starts_with("       Last sync: ")) << Status();
  } else {
    const std::string refusal =
        "Host key of fixture is unknown (" + fingerprint + "). Accept it once with: ssh fixture";
    EXPECT_EQ(messages.shown,
              (std::vector<FakeMessageBoxes::Shown>{question, {"Error", refusal + "."}}));
    EXPECT_FALSE(tree.Exists("b/report.txt"));
    EXPECT_EQ(home->KnownHosts(), "");
    EXPECT_EQ(WholeStatus(), refusal);
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, UnknownHostTest,
                         ::testing::Values(HostRow{"Yes", MessageBoxes::Answer::kYes},
                                           HostRow{"No", MessageBoxes::Answer::kNo}),
                         [](const ::testing::TestParamInfo<HostRow>& info) {
                           return info.param.name;
                         });

struct PasswordRow {
  const char* name;
  bool through_list;               // else a run into root B
  std::vector<std::string> typed;  // none: cancelled
};

class PasswordTest : public FormSftpTest, public ::testing::WithParamInterface<PasswordRow> {};

// The server takes no password, so every login ends as a cancelled one does.
TEST_P(PasswordTest, IsAskedInTheWindowAndAFailedLoginIsShown) {
  const PasswordRow& row = GetParam();
  tree.MakeFolder("keys");
  const std::string key = tree.Path("keys/other");
  ASSERT_EQ(RunInstalled({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", key},
                         tree.Path("keys"), kLimit),
            "");
  if (std::string why = StartServer(/*trusted=*/true, /*offer_password=*/true, key); !why.empty()) {
    GTEST_SKIP() << why;
  }
  const std::string account = server->user() + "@" + kSshAlias;
  const std::string failure = "Authentication failed for " + account + " (tried: keys, password)";
  tree.WriteFile("a/report.txt", "report");
  Open();
  messages.secrets = {row.typed.begin(), row.typed.end()};

  if (row.through_list) {
    CancelRootADialog(Remote(A()));
    EXPECT_EQ(Entries(*Get<QListWidget>("FolderList")), (std::vector<FolderEntry>{{"/", false}}));
  } else {
    ChooseRootsAndTickAll();
    SetText("destfolder", Remote(B()));
    SyncNow();
    EXPECT_FALSE(tree.Exists("b/report.txt"));
  }

  // Asked again after each refused password, as ssh asks, until cancelled.
  std::vector<FakeMessageBoxes::Shown> expected(row.typed.size() + 1,
                                                {"AskSecret", "Password for " + account + ":"});
  expected.push_back({"Error", failure});
  EXPECT_EQ(messages.shown, expected);
  EXPECT_EQ(WholeStatus(), failure);
}

INSTANTIATE_TEST_SUITE_P(Logins, PasswordTest,
                         ::testing::Values(PasswordRow{"RunCancelled", false, {}},
                                           PasswordRow{"RunWrong", false, {"wrong"}},
                                           PasswordRow{"ListCancelled", true, {}}),
                         [](const ::testing::TestParamInfo<PasswordRow>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace tandemark::testing
