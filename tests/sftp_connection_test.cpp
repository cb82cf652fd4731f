// Opening an SSH connection as ssh does: ~/.ssh/config, known_hosts, keys,
// and what is asked only when someone can answer.
#include "engine/fs/sftp/sftp_connection.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <memory>

#include "engine/fs/sftp/sftp_host_key.h"
#include "engine/fs/sftp/sftp_session.h"
#include "support/process_run.h"
#include "support/ssh_home.h"
#include "support/temp_tree.h"

namespace tandemark {
namespace {

using testing::kSshAlias;
using testing::RunInstalled;
using testing::ScriptedQuestions;
using testing::SshHome;
using testing::SshServer;
using testing::TempTree;

// The time limit for each helper program, such as ssh-keygen.
constexpr auto kLimit = std::chrono::seconds(20);

// The host is an alias, not a machine's name, and neither user nor port is set, so the connection
// depends on the home's ssh config to supply them.
sftp::Address Fixture() {
  sftp::Address address;
  address.host = kSshAlias;
  address.path = "/";
  return address;
}

// Start comes first in each test: it makes the server, the home and the "io" folder that Run and
// Fingerprint work in. When it returns a reason there is no home, so the test has to skip before
// it touches home_.
class SftpConnectionTest : public ::testing::Test {
 protected:
  // A server in `folder`, offering passwords or not, and a home whose
  // config logs in with `identity` (the server's key when empty); the
  // reason to skip when the server does not start.
  std::string Start(const std::string& folder = "site", bool offer_password = false,
                    const std::string& identity = "") {
    tree_.MakeFolder("io");
    // A test may call Start again. The old home, built from the old server, goes first; the old
    // server is destroyed only once the new one has been constructed, so each call needs a folder
    // of its own.
    home_.reset();
    server_ = std::make_unique<SshServer>(tree_.Path(folder + "/server"), offer_password);
    if (!server_->failure().empty()) return server_->failure();
    home_ = std::make_unique<SshHome>(*server_, tree_.Path(folder + "/home"),
                                      identity.empty() ? server_->IdentityFile() : identity);
    return "";
  }

  // Returns an empty text on success, otherwise the failure; `out`, when given, receives what the
  // program printed.
  std::string Run(std::vector<std::string> argv, std::string* out = nullptr) {
    return RunInstalled(std::move(argv), tree_.Path("io"), kLimit, out);
  }

  std::string Fingerprint(const std::string& public_key_file) {
    return testing::Fingerprint(public_key_file, tree_.Path("io"));
  }

  // Empty when it opens and an SFTP session starts on it.
  std::string Open(fs::LoginQuestions* questions, const sftp::Address& address = Fixture()) {
    std::string failure;
    // Null `questions` stands for batch mode, where nobody can answer. The connection is declared
    // before the session, so the session is destroyed first.
    std::unique_ptr<sftp::Connection> connection =
        sftp::Connection::Open(address, questions, failure);
    if (connection == nullptr) return failure;
    std::unique_ptr<sftp::Session> session = connection->OpenSession(failure);
    return session == nullptr ? failure : "";
  }

  // Members are destroyed in reverse order: the home, then the server, and last the tree in which
  // both keep their files.
  TempTree tree_;
  std::unique_ptr<SshServer> server_;
  std::unique_ptr<SshHome> home_;
};

TEST_F(SftpConnectionTest, TheAliasOfTheConfigReachesTheServer) {
  if (std::string why = Start(); !why.empty()) GTEST_SKIP() << why;
  // Without questions an unknown host key would end the attempt, so the key has to be trusted
  // beforehand.
  home_->TrustKey(server_->HostKey());
  EXPECT_EQ(Open(nullptr), "");
}

TEST_F(SftpConnectionTest, AHostThatRefusesIsNamedWithTheReason) {
  if (std::string why = Start(); !why.empty()) GTEST_SKIP() << why;
  // Names the loopback address instead of the alias, so the message can be compared exactly. The
  // port has to be read before the server is reset, after which nothing is expected to listen
  // there.
  sftp::Address address = Fixture();
  address.host = "127.0.0.1";
  address.port = server_->port();
  server_.reset();
  EXPECT_EQ(Open(nullptr, address), "Cannot reach 127.0.0.1: Connection refused");
}

TEST_F(SftpConnectionTest, AnUnknownHostIsTrustedOnlyWhenAccepted) {
  struct Case {
    const char* name;
    bool ask;
    bool accept;
  };
  // The order matters because all rows share one home. Accepting writes to known_hosts, after
  // which the host is no longer unknown, so that row comes last.
  const Case kCases[] = {
      {"batch mode never asks", false, false},
      {"declined", true, false},
      {"accepted", true, true},
  };
  if (std::string why = Start(); !why.empty()) GTEST_SKIP() << why;
  const std::string fingerprint = Fingerprint(tree_.Path("site/server/host_key.pub"));
  ASSERT_FALSE(fingerprint.empty());
  for (const Case& test : kCases) {
    SCOPED_TRACE(test.name);
    ScriptedQuestions questions(test.accept, {});
    const std::string failure = Open(test.ask ? &questions : nullptr);
    if (test.accept) {
      EXPECT_EQ(failure, "");
      // The entry is filed under the real address and port, in the bracketed form known_hosts uses
      // for ports other than 22, while questions and messages name the alias.
      EXPECT_EQ(home_->KnownHosts(),
                "[127.0.0.1]:" + std::to_string(server_->port()) + " " + server_->HostKey() + "\n");
      // A second attempt with nobody to ask shows that the stored key is enough from then on.
      EXPECT_EQ(Open(nullptr), "");
    } else {
      EXPECT_EQ(failure, "Host key of fixture is unknown (" + fingerprint +
                             "). Accept it once with: ssh fixture");
      EXPECT_EQ(home_->KnownHosts(), "");
    }
    // Declining and accepting both follow exactly one question; batch mode asks none and gives the
    // same message as declining.
    const std::vector<std::string> asked = {"host fixture " + fingerprint};
    EXPECT_EQ(questions.asked(), test.ask ? asked : std::vector<std::string>());
  }
}

TEST_F(SftpConnectionTest, AChangedHostKeyIsRefusedEvenWhenSomeoneCouldAccept) {
  if (std::string why = Start(); !why.empty()) GTEST_SKIP() << why;
  const std::string other = tree_.Path("other_host_key");
  ASSERT_EQ(Run({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", other}), "");
  std::string key;
  ASSERT_EQ(Run({"cat", other + ".pub"}, &key), "");
  // Keeps the text up to the second space, that is the key's type and its data, and drops the
  // comment ssh-keygen adds at the end.
  home_->TrustKey(key.substr(0, key.find(' ', key.find(' ') + 1)));
  // Would accept if asked, so a refusal can't come from the answer.
  ScriptedQuestions questions(true, {});
  EXPECT_EQ(Open(&questions),
            "Host key of fixture has changed: known " + Fingerprint(other + ".pub") + ", offered " +
                Fingerprint(tree_.Path("site/server/host_key.pub")) + ". Refused.");
  EXPECT_TRUE(questions.asked().empty());
}

// A key whose fingerprint could not be computed is never put to the user
// nor taken for one accepted before: it is refused like a changed key.
TEST(HostKeyTest, AKeyWithoutAFingerprintIsRefusedUnasked) {
  sftp::Address address;
  address.host = "example";
  ScriptedQuestions questions(true, {});
  EXPECT_EQ(sftp::AcceptUnknownKey(address, "", &questions),
            "Host key of example cannot be checked: no fingerprint. Refused.");
  EXPECT_TRUE(questions.asked().empty());
  // Checked after the list of questions was found empty. With a fingerprint present the same
  // willing answers lead to acceptance, so the refusal above is due to the missing fingerprint
  // alone.
  EXPECT_EQ(sftp::AcceptUnknownKey(address, "SHA256:abc", &questions), "");
}

// Each row starts its own server and home with a different key, then compares both the failure
// text and the exact questions put, in order.
TEST_F(SftpConnectionTest, LoggingInAsksOnlyWhenSomeoneCanAnswer) {
  struct Case {
    const char* name;
    bool offer_password;
    bool locked_key;  // the server's key with the passphrase "secret", else one it does not take
    bool ask;
    // The answers, given in order. An empty list cancels at the first question, which is why the
    // cancelled row expects one password question and not three.
    std::vector<std::string> secrets;
    const char* tried;               // empty when it logs in
    std::vector<std::string> asked;  // "KEY" stands for the key's path
  };
  // Keys come before passwords, hence "keys, password". A locked key in batch mode fails without a
  // question, and wrong passwords are asked for three times before the login is given up.
  const std::vector<Case> kCases = {
      {"a key the server does not take", false, false, false, {}, "keys", {}},
      {"a locked key in batch mode", false, true, false, {}, "keys", {}},
      {"a locked key unlocked", false, true, true, {"secret"}, "", {"Passphrase for key KEY:"}},
      {"passwords asked and wrong",
       true,
       false,
       true,
       {"wrong", "wrong", "wrong"},
       "keys, password",
       {"Password for ACCOUNT:", "Password for ACCOUNT:", "Password for ACCOUNT:"}},
      {"password cancelled", true, false, true, {}, "keys, password", {"Password for ACCOUNT:"}},
  };
  int number = 0;
  for (const Case& test : kCases) {
    SCOPED_TRACE(test.name);
    const std::string folder = "site" + std::to_string(++number);
    // The key's path goes into the home's config before the file exists. It is created further
    // down, because a locked key is a copy of one that Start's server brings.
    const std::string key = tree_.Path(folder + "/key");
    tree_.MakeFolder(folder);
    if (std::string why = Start(folder, test.offer_password, key); !why.empty()) {
      GTEST_SKIP() << why;
    }
    // With the host already trusted, no question about the host key can mix into the login
    // questions compared below.
    home_->TrustKey(server_->HostKey());
    if (test.locked_key) {
      ASSERT_EQ(Run({"cp", server_->IdentityFile(), key}), "");
      // Changes the passphrase in place from none to "secret". The key pair stays the same, so the
      // server still takes it once it is unlocked.
      ASSERT_EQ(Run({"ssh-keygen", "-q", "-p", "-P", "", "-N", "secret", "-f", key}), "");
    } else {
      // A newly made key that the server has never been given, so logging in with it must fail.
      ASSERT_EQ(Run({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", key}), "");
    }
    const std::string account = server_->user() + "@" + kSshAlias;
    ScriptedQuestions questions(false, test.secrets);
    const std::string failure = Open(test.ask ? &questions : nullptr);
    EXPECT_EQ(failure, *test.tried == '\0' ? ""
                                           : "Authentication failed for " + account +
                                                 " (tried: " + test.tried + ")");
    std::vector<std::string> asked;
    // The key's path and the account are known only now, so they are filled in here: "Password for
    // ACCOUNT:" becomes the server's user, "@" and the alias. The 3 and the 7 are the lengths of
    // the two placeholders.
    for (std::string question : test.asked) {
      if (size_t at = question.find("KEY"); at != std::string::npos) question.replace(at, 3, key);
      if (size_t at = question.find("ACCOUNT"); at != std::string::npos) {
        question.replace(at, 7, account);
      }
      asked.push_back(question);
    }
    EXPECT_EQ(questions.asked(), asked);
  }
}

}  // namespace
}  // namespace tandemark
