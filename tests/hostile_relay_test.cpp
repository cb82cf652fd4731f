// The lying SFTP server the hostile tests use, seen through the program's own
// SFTP session: each case lies as it says, and only in that way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/fs/sftp/sftp_connection.h"
#include "engine/fs/sftp/sftp_session.h"
#include "engine/fs/sftp/sftp_transfer.h"
#include "support/fixture_limits.h"
#include "support/hostile_server.h"
#include "support/ssh_home.h"
#include "support/temp_tree.h"

namespace tandemark {
namespace {

using sftp::Attributes;
using sftp::Entry;
using sftp::Handle;
using sftp::Session;
using testing::HostileServer;
using testing::kFixtureStartLimit;
using testing::SshHome;
using testing::TempTree;

constexpr const char* kRelay = TANDEMARK_SOURCE_DIR "/tests/support/hostile_sftp.py";
// A name the case file must escape twice over: a line break, and text that
// reads as an escape.
constexpr const char* kFake = "fake\nname\\x41";

class HostileRelayTest : public ::testing::Test {
 protected:
  // The reason to skip when the server does not start.
  std::string Start() {
    server_ = std::make_unique<HostileServer>(tree_.Path("server"), kRelay);
    if (!server_->failure().empty()) return server_->failure();
    home_ = std::make_unique<SshHome>(server_->server(), tree_.Path("home"),
                                      server_->server().IdentityFile());
    home_->TrustKey(server_->server().HostKey());
    tree_.WriteFile("served/folder/real", "real bytes");
    tree_.WriteFile("served/folder/other", "x");
    return "";
  }

  // A session of its own connection, lying as the case set last says; null
  // with `failure` set when it does not start.
  Session* Open(std::string& failure) {
    sftp::Address address;
    address.host = testing::kSshAlias;
    // As long as the fixture may take on a loaded machine; the case that
    // never answers sets its own short time-out.
    connections_.push_back(sftp::Connection::Open(address, nullptr, failure,
                                                  {kFixtureStartLimit, kFixtureStartLimit}));
    if (connections_.back() == nullptr) return nullptr;
    sessions_.push_back(connections_.back()->OpenSession(failure));
    return sessions_.back().get();
  }

  std::string Served(const std::string& relative) { return tree_.Path("served/" + relative); }

  // The folder's entries as the server lists them, sorted by name.
  std::vector<Entry> Listed(Session& session, const std::string& relative) {
    std::vector<Entry> entries;
    Handle handle;
    EXPECT_EQ(session.WaitHandle(session.SendOpenFolder(Served(relative)), handle), 0);
    while (session.WaitEntries(session.SendReadFolder(handle), entries) == 0) {
    }
    EXPECT_EQ(session.Close(handle), 0);
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return entries;
  }

  std::vector<std::string> NamesListed(Session& session, const std::string& relative) {
    std::vector<std::string> names;
    for (const Entry& entry : Listed(session, relative)) names.push_back(entry.name);
    return names;
  }

  std::string Read(Session& session, const std::string& relative) {
    Handle handle;
    if (session.OpenRead(Served(relative), handle) != 0) return "(" + session.Failure() + ")";
    std::string content;
    {
      sftp::FileReader reader(session, handle, 0, 1024);
      std::string chunk;
      while (reader.Next(chunk) == 0 && !chunk.empty()) content += chunk;
    }
    EXPECT_EQ(session.Close(handle), 0);
    return content;
  }

  TempTree tree_;
  std::unique_ptr<HostileServer> server_;
  std::unique_ptr<SshHome> home_;
  std::vector<std::unique_ptr<sftp::Connection>> connections_;
  std::vector<std::unique_ptr<Session>> sessions_;
};

TEST_F(HostileRelayTest, EachCaseLiesOnlyAsItSays) {
  if (std::string why = Start(); !why.empty()) GTEST_SKIP() << why;
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::function<void(Session&)> check;
  };
  const Case kCases[] = {
      {"plain",
       {},
       [&](Session& session) {
         EXPECT_EQ(NamesListed(session, "folder"), (std::vector<std::string>{"other", "real"}));
         EXPECT_EQ(Read(session, "folder/real"), "real bytes");
       }},
      {"rename-entry",
       {"real", kFake},
       [&](Session& session) {
         EXPECT_EQ(NamesListed(session, "folder"), (std::vector<std::string>{kFake, "other"}));
         EXPECT_EQ(Read(session, std::string("folder/") + kFake), "real bytes");
         EXPECT_EQ(Read(session, "folder/other"), "x");
       }},
      {"strip-attrs",
       {"size", "stat"},
       [&](Session& session) {
         Attributes attributes;
         EXPECT_EQ(session.Stat(Served("folder/real"), attributes), 0);
         EXPECT_FALSE(attributes.has_size);
         EXPECT_TRUE(attributes.has_mode);
         EXPECT_TRUE(attributes.has_times);
         // Listings still tell it.
         const std::vector<Entry> listed = Listed(session, "folder");
         ASSERT_EQ(listed.size(), 2u);
         EXPECT_TRUE(listed[1].attributes.has_size);
         EXPECT_EQ(listed[1].attributes.size, 10u);
       }},
      {"rename-lies",
       {},
       [&](Session& session) {
         EXPECT_EQ(session.Rename(Served("folder/other"), Served("folder/moved")), 0);
         EXPECT_EQ(session.PosixRename(Served("folder/other"), Served("folder/moved")), 0);
         EXPECT_EQ(testing::NamesIn(Served("folder")), (std::vector<std::string>{"other", "real"}));
       }},
      {"hang-readdir",
       {},
       [&](Session& session) {
         Handle handle;
         ASSERT_EQ(session.WaitHandle(session.SendOpenFolder(Served("folder")), handle), 0);
         EXPECT_FALSE(server_->Hung());
         session.SetRequestTimeOut(std::chrono::seconds(5));
         std::vector<Entry> entries;
         EXPECT_EQ(session.WaitEntries(session.SendReadFolder(handle), entries), ETIMEDOUT);
         EXPECT_TRUE(server_->Hung());
       }},
  };
  for (const Case& test : kCases) {
    SCOPED_TRACE(test.name);
    server_->SetCase(test.name, test.args);
    std::string failure;
    Session* session = Open(failure);
    ASSERT_NE(session, nullptr) << failure << server_->Complaints();
    test.check(*session);
  }
  EXPECT_EQ(server_->Complaints(), "");
}

TEST_F(HostileRelayTest, ARefusingServerLetsInOnlyTheFirstSessions) {
  if (std::string why = Start(); !why.empty()) GTEST_SKIP() << why;
  server_->SetCase("refuse-after", {"1"});
  std::string failure;
  ASSERT_NE(Open(failure), nullptr) << failure;
  EXPECT_EQ(Open(failure), nullptr);
  EXPECT_NE(failure, "");
  // A new case counts afresh.
  server_->SetCase("refuse-after", {"1"});
  EXPECT_NE(Open(failure), nullptr) << failure;
}

}  // namespace
}  // namespace tandemark
