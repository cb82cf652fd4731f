// SFTP requests against OpenSSH's sftp-server: files written and read with
// many requests in flight, times, renames, listings, and a server that dies.
#include "engine/fs/sftp/sftp_session.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>

#include "engine/fs/sftp/sftp_connection.h"
#include "engine/fs/sftp/sftp_listing.h"
#include "engine/fs/sftp/sftp_transfer.h"
#include "support/fixture_limits.h"
#include "support/ssh_home.h"
#include "support/temp_tree.h"

namespace tandemark {
namespace {

using sftp::Attributes;
using sftp::Entry;
using sftp::FileReader;
using sftp::FileWriter;
using sftp::Handle;
using sftp::RequestId;
using testing::kFixtureStartLimit;
using testing::PatternBytes;
using testing::Seconds;
using testing::SshHome;
using testing::SshServer;
using testing::TempTree;

constexpr int64_t kModified = 1'600'000'001;  // [s since 1970-01-01 UTC]

// Each test calls Start itself, because a SetUp could not hand back the reason to skip. A null
// session after a successful Start means that the login failed, so the tests assert on it before
// they use it.
class SftpSessionTest : public ::testing::Test {
 protected:
  // A server and a session with it, kept in `folder`; the reason to skip
  // when the server does not start.
  std::string Start(const std::string& folder = "site",
                    std::chrono::milliseconds request_time_out = std::chrono::seconds(30)) {
    // Torn down from the dependent end: the session came from the connection, and the home was set
    // up from the server that is about to be replaced. This matters when one test calls Start more
    // than once.
    session_.reset();
    connection_.reset();
    home_.reset();
    server_ = std::make_unique<SshServer>(tree_.Path(folder + "/server"));
    if (!server_->failure().empty()) return server_->failure();
    home_ =
        std::make_unique<SshHome>(*server_, tree_.Path(folder + "/home"), server_->IdentityFile());
    // The key has to be known before the connection is opened, since an unknown host is refused
    // rather than asked about.
    home_->TrustKey(server_->HostKey());
    sftp::Address address;
    address.host = testing::kSshAlias;
    std::string failure;
    connection_ = sftp::Connection::Open(address, nullptr, failure,
                                         {std::chrono::seconds(15), request_time_out});
    // A failed login is no reason to skip: the expectation below reports its text as a test
    // failure, and Start still returns an empty string.
    if (connection_ != nullptr) session_ = connection_->OpenSession(failure);
    EXPECT_EQ(failure, "");
    // Not below `folder`, so servers started one after another in a test share these files.
    tree_.MakeFolder("served");
    return "";
  }

  // The server runs on this machine, so the same absolute path serves both the session's requests
  // and direct looks at the disk.
  std::string Served(const std::string& relative) { return tree_.Path("served/" + relative); }

  // Writes `content` into a new file in pieces of `piece` bytes.
  int WriteNew(const std::string& relative, const std::string& content, size_t piece) {
    Handle handle;
    if (int error = session_->CreateExclusive(Served(relative), 0640, handle)) return error;
    FileWriter writer(*session_, handle, 0);
    for (size_t at = 0; at < content.size(); at += piece) {
      // The last piece is cut to what is left: 5,255,225 bytes in pieces of 100,003 make 52 whole
      // ones and a last one of 55,069.
      if (int error = writer.Write(content.data() + at, std::min(piece, content.size() - at))) {
        return error;
      }
    }
    // A write can return before the server has answered it, so an error may show up only here. The
    // handle must stay open until those answers are in.
    if (int error = writer.Finish()) return error;
    return session_->Close(handle);
  }

  // The bytes [offset, offset + length) of a file.
  int ReadBack(const std::string& relative, uint64_t offset, uint64_t length,
               std::string& content) {
    content.clear();
    Handle handle;
    if (int error = session_->OpenRead(Served(relative), handle)) return error;
    int error = 0;
    {
      // The inner block ends the reader before its handle is closed. An empty chunk without an
      // error marks the end of the range; after an error, `content` keeps the bytes that came
      // before it.
      FileReader reader(*session_, handle, offset, length);
      std::string chunk;
      while ((error = reader.Next(chunk)) == 0 && !chunk.empty()) content += chunk;
    }
    // Closed after a failed read too, so that the session keeps no open handle; the read's error
    // then takes precedence over one from closing.
    const int closed = session_->Close(handle);
    return error != 0 ? error : closed;
  }

  TempTree tree_;
  std::unique_ptr<SshServer> server_;
  std::unique_ptr<SshHome> home_;
  std::unique_ptr<sftp::Connection> connection_;
  std::unique_ptr<sftp::Session> session_;
};

TEST_F(SftpSessionTest, AFileMakesTheRoundTripWithItsTime) {
  if (std::string why = Start(); !why.empty()) GTEST_SKIP() << why;
  ASSERT_NE(session_, nullptr);
  // Uneven pieces so that writes and reads cross the request size.
  const std::string content = PatternBytes(5 * 1024 * 1024 + 12345, 7);
  ASSERT_EQ(WriteNew("big", content, 100'003), 0);
  EXPECT_EQ(tree_.ReadFile("served/big"), content);

  Handle handle;
  // Opened for reading only: setting times through a handle needs no write access to the file's
  // content.
  ASSERT_EQ(session_->OpenRead(Served("big"), handle), 0);
  Attributes times;
  times.has_times = true;
  // One flag covers both times in the request, so the access time has to be given along with the
  // modification time.
  times.accessed_s = kModified;
  times.modified_s = kModified;
  EXPECT_EQ(session_->FSetStat(handle, times), 0);
  Attributes attributes;
  EXPECT_EQ(session_->FStat(handle, attributes), 0);
  EXPECT_EQ(session_->Close(handle), 0);
  EXPECT_TRUE(attributes.Is(Attributes::kFile));
  // The mode WriteNew asked for; setting only the times has left it alone.
  EXPECT_EQ(attributes.mode & 0777, 0640u);
  EXPECT_EQ(attributes.size, content.size());
  EXPECT_EQ(attributes.modified_s, kModified);
  EXPECT_EQ(tree_.Modified("served/big"), Seconds(kModified));

  std::string read;
  EXPECT_EQ(ReadBack("big", 0, content.size(), read), 0);
  EXPECT_TRUE(read == content);
  EXPECT_EQ(ReadBack("big", 1000, 5000, read), 0);
  EXPECT_EQ(read, content.substr(1000, 5000));
  // One byte more than the file holds: a file shorter than the range asked for is an error, not a
  // quiet short read.
  EXPECT_EQ(ReadBack("big", 0, content.size() + 1, read), ENODATA);
}

TEST_F(SftpSessionTest, NamesAreTakenOnlyAsEachRequestSays) {
  if (std::string why = Start(); !why.empty()) GTEST_SKIP() << why;
  ASSERT_NE(session_, nullptr);
  ASSERT_EQ(WriteNew("a", "new", 2), 0);
  tree_.WriteFile("served/b", "old");
  Handle handle;
  // The protocol's answer for a name already taken is only a general failure, hence EIO and not
  // EEXIST.
  EXPECT_EQ(session_->CreateExclusive(Served("b"), 0644, handle), EIO);
  EXPECT_EQ(session_->Failure(), "Failure");
  // The two renames differ just here: the plain one refuses a name in use and leaves "old" in
  // place, while the POSIX one replaces it.
  EXPECT_EQ(session_->Rename(Served("a"), Served("b")), EIO);
  EXPECT_EQ(tree_.ReadFile("served/b"), "old");
  EXPECT_EQ(session_->PosixRename(Served("a"), Served("b")), 0);
  EXPECT_EQ(tree_.ReadFile("served/b"), "new");
  EXPECT_FALSE(tree_.Exists("served/a"));
  EXPECT_EQ(session_->Rename(Served("b"), Served("c")), 0);
  EXPECT_EQ(tree_.ReadFile("served/c"), "new");

  Attributes attributes;
  EXPECT_EQ(session_->LStat(Served("b"), attributes), ENOENT);
  EXPECT_EQ(session_->Failure(), "No such file or directory");
  EXPECT_EQ(session_->MakeFolder(Served("folder"), 0750), 0);
  EXPECT_EQ(session_->Stat(Served("folder"), attributes), 0);
  EXPECT_TRUE(attributes.Is(Attributes::kFolder));
  EXPECT_EQ(session_->RemoveFolder(Served("folder")), 0);
  EXPECT_EQ(session_->Remove(Served("c")), 0);
  EXPECT_EQ(testing::NamesIn(Served("")), std::vector<std::string>());

  Attributes before_1970;
  before_1970.has_times = true;
  // The protocol sends times as unsigned 32-bit seconds, so -1 has no form there and must be
  // refused, not wrapped round to a date far ahead.
  before_1970.modified_s = -1;
  EXPECT_EQ(session_->SetStat(Served(""), before_1970), EOVERFLOW);

  std::string home;
  EXPECT_EQ(session_->ResolveHome("~/docs", home), 0);
  // The test's server runs as the user who runs the test, so "~" is that user's home from the
  // password database.
  EXPECT_EQ(home, std::string(getpwuid(geteuid())->pw_dir) + "/docs");
  EXPECT_EQ(session_->ResolveHome("/srv", home), 0);
  EXPECT_EQ(home, "/srv");
}

TEST_F(SftpSessionTest, AnswersToRequestsInFlightReachTheirOwnCallers) {
  if (std::string why = Start(); !why.empty()) GTEST_SKIP() << why;
  ASSERT_NE(session_, nullptr);
  constexpr int kFiles = 50;
  for (int i = 0; i < kFiles; ++i)
    tree_.WriteFile("served/" + std::to_string(i), std::string(i, 'x'));
  std::vector<RequestId> ids;
  for (int i = 0; i < kFiles; ++i) ids.push_back(session_->SendLStat(Served(std::to_string(i))));
  const RequestId missing = session_->SendLStat(Served("missing"));
  // The request sent last is waited for first, and the others then in reverse. Answers that arrive
  // meanwhile must be kept for their own ids. File i holds i bytes, so a mixed-up answer shows as
  // a wrong size.
  EXPECT_EQ(session_->WaitStatus(missing), ENOENT);
  for (int i = kFiles - 1; i >= 0; --i) {
    Attributes attributes;
    EXPECT_EQ(session_->WaitAttributes(ids[i], attributes), 0);
    EXPECT_EQ(attributes.size, static_cast<uint64_t>(i));
  }
}

TEST_F(SftpSessionTest, FoldersListedTogetherShowEachEntryAndRefuseLinksOnTheWay) {
  if (std::string why = Start(); !why.empty()) GTEST_SKIP() << why;
  ASSERT_NE(session_, nullptr);
  // More entries than the server sends in one answer.
  constexpr int kFiles = 250;
  for (int i = 0; i < kFiles; ++i) tree_.WriteFile("served/f" + std::to_string(i), "abc");
  tree_.WriteFile("served/sub/inner/a", "1");
  tree_.WriteFile("served/sub/inner/.hidden", "a\nb\n");
  // Relative targets are resolved from the link's own folder: "link" leads to served/sub, and
  // "sub/to-f0" to served/f0.
  std::filesystem::create_symlink("sub", Served("link"));
  std::filesystem::create_symlink("../f0", Served("sub/to-f0"));
  std::filesystem::create_symlink("nowhere", Served("sub/dangling"));
  struct Case {
    const char* relative;
    int error;
    size_t entries;
  };
  // "link/inner" exists when the link is followed, yet it fails with ELOOP at its first level. The
  // two entries of "sub/inner" are "a" and ".hidden" itself.
  const Case kCases[] = {
      {"", 0, kFiles + 2u},  // the files, "sub" and "link"
      {"sub", 0, 3},         // "inner", "to-f0", "dangling"
      {"sub/inner", 0, 2},  {"link", ELOOP, 0},     {"link/inner", ELOOP, 0},
      {"f0", ENOTDIR, 0},   {"missing", ENOENT, 0}, {"missing/deeper", ENOENT, 0},
  };
  std::vector<sftp::FolderRequest> requests;
  for (const Case& c : kCases) {
    // Each level below the root is listed from the top down, so that a link at any of them can be
    // noticed: "sub/inner" gives served/sub, then served/sub/inner. The root itself is no level,
    // so "" has none.
    sftp::FolderRequest request{{}, tree_.Path("served")};
    std::string relative = c.relative;
    while (!relative.empty()) {
      const size_t slash = relative.find('/');
      request.path += "/" + relative.substr(0, slash);
      request.levels.push_back(request.path);
      relative = slash == std::string::npos ? "" : relative.substr(slash + 1);
    }
    requests.push_back(request);
  }
  const std::vector<sftp::FolderReply> replies = sftp::ListFolders(*session_, requests, true);
  ASSERT_EQ(replies.size(), std::size(kCases));
  for (size_t index = 0; index < replies.size(); ++index) {
    SCOPED_TRACE(kCases[index].relative);
    EXPECT_EQ(replies[index].error, kCases[index].error);
    EXPECT_EQ(replies[index].entries.size(), kCases[index].entries);
  }
  int files = 0;
  for (size_t at = 0; at < replies[0].entries.size(); ++at) {
    const Entry& entry = replies[0].entries[at];
    SCOPED_TRACE(entry.name);
    if (entry.name == "sub") {
      EXPECT_TRUE(entry.attributes.Is(Attributes::kFolder));
    } else if (entry.name == "link") {
      // What the link leads to, and that it is one.
      EXPECT_TRUE(entry.attributes.Is(Attributes::kFolder));
      // `is_link` runs parallel to `entries`, one flag at the same index.
      EXPECT_TRUE(replies[0].is_link[at]);
    } else {
      EXPECT_TRUE(entry.attributes.Is(Attributes::kFile));
      EXPECT_EQ(entry.attributes.size, 3u);
      EXPECT_FALSE(replies[0].is_link[at]);
      ++files;
    }
  }
  EXPECT_EQ(files, kFiles);
  for (size_t at = 0; at < replies[1].entries.size(); ++at) {
    const Entry& entry = replies[1].entries[at];
    SCOPED_TRACE(entry.name);
    if (entry.name == "to-f0") {
      // The three bytes are those of f0, not the length of the link's text.
      EXPECT_EQ(entry.attributes.size, 3u);
    } else if (entry.name == "dangling") {
      // With no target to describe, the entry is still listed but carries no mode.
      EXPECT_FALSE(entry.attributes.has_mode);
    }
  }
  // The names come from the content of ".hidden", one a line; "b" is among them though no such
  // file exists.
  EXPECT_EQ(replies[2].hidden_names, (std::unordered_set<std::string>{"a", "b"}));
  // Every handle was closed and every answer taken: the session goes on.
  Attributes attributes;
  EXPECT_EQ(session_->LStat(Served("f1"), attributes), 0);
}

TEST_F(SftpSessionTest, AServerThatDiesOrHangsEndsTheTransferWithinTheTimeOut) {
  struct Case {
    const char* name;
    int signal;
    int error;
    const char* failure;
  };
  // A killed server closes its end, which is noticed as a lost connection. A stopped one leaves
  // the connection open and silent, so only the time-out can end the wait.
  const Case kCases[] = {
      {"killed", SIGKILL, ENOTCONN, "The connection to fixture was lost"},
      {"stopped", SIGSTOP, ETIMEDOUT, "The server fixture did not answer within 5 s"},
  };
  for (const Case& test : kCases) {
    SCOPED_TRACE(test.name);
    // The fixture's start on a loaded machine waits as long as it must; the
    // time-out under test is the short one set before the server fails.
    if (std::string why = Start(test.name, kFixtureStartLimit); !why.empty()) {
      GTEST_SKIP() << why;
    }
    ASSERT_NE(session_, nullptr);
    Handle handle;
    ASSERT_EQ(session_->CreateExclusive(Served(test.name), 0644, handle), 0);
    const std::string piece = PatternBytes(1024 * 1024, 3);
    int error = 0;
    {
      FileWriter writer(*session_, handle, 0);
      // Written while the server is still well, so that the failure strikes a transfer already
      // under way.
      EXPECT_EQ(writer.Write(piece.data(), piece.size()), 0);
      session_->SetRequestTimeOut(std::chrono::seconds(5));
      server_->SignalSftpServers(test.signal);
      // More than the windows of the link hold, so that a write must wait.
      for (int i = 0; i < 64 && error == 0; ++i) error = writer.Write(piece.data(), piece.size());
      // If the writes were all taken without an error, the failure has to come out while their
      // answers are collected.
      if (error == 0) error = writer.Finish();
    }
    EXPECT_EQ(error, test.error);
    EXPECT_EQ(session_->Failure(), test.failure);
    Attributes attributes;
    // The failure sticks to the session: a later request, even of another kind, gets the same
    // error.
    EXPECT_EQ(session_->LStat(Served(test.name), attributes), test.error);
    // SIGKILL also ends a stopped process, so none is left hanging when the next server starts or
    // the test ends.
    server_->SignalSftpServers(SIGKILL);
  }
}

}  // namespace
}  // namespace tandemark
