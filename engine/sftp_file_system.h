#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/fs.h"
#include "engine/sftp_address.h"
#include "engine/sftp_connection.h"
#include "engine/sftp_session.h"

namespace tandemark::sftp {

// The server of one remote root as a run uses it: connections opened as
// they are wanted, each with one session (a connection is used by one
// thread at a time), kept by its session.
// What the user answered for the first connection (a secret, an accepted
// host key) is given again for the others and forgotten with this.
class FileSystem : public std::enable_shared_from_this<FileSystem> {
 public:
  // Logs in for the first connection; null with `failure` set.
  static std::shared_ptr<FileSystem> Connect(const Address& address, Questions* questions,
                                             std::string& failure);
  ~FileSystem();
  FileSystem(const FileSystem&) = delete;
  FileSystem& operator=(const FileSystem&) = delete;

  // What a session is borrowed for.
  enum class Use {
    kRequests,  // some requests, answered before it is given back
    kFile,      // a file of a copy, held while the copy is made
  };

  // A session for some requests or one open file; given back when it goes.
  class Lease {
   public:
    Lease(FileSystem& owner, std::unique_ptr<Session> session)
        : owner_(owner), session_(std::move(session)) {}
    ~Lease();
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    // Null when no session could be opened; Failure() says why then.
    Session* get() const { return session_.get(); }

   private:
    FileSystem& owner_;
    std::unique_ptr<Session> session_;
  };
  // For a file, a new connection is made when no session is idle (up to a
  // limit); for requests, a session that another thread gives back comes
  // sooner than a new connection would be made, so it is waited for.
  std::unique_ptr<Lease> Borrow(Use use = Use::kRequests);

  // Why the server can no longer be used in this run; empty while it can.
  std::string Lost() const;

  // The root's folder, `path` resolved on the server ("~" for the home);
  // each missing level made first when `create`.
  fs::Folder OpenFolder(const std::string& path, bool create, const std::string& shown_path);

  // "sftp://user@host:port", naming the server in the temporaries record.
  const std::string& place() const { return place_; }
  // The server's key among the identities of folders.
  uint64_t key() const { return key_; }

 private:
  FileSystem(Address address, Questions* questions);
  std::unique_ptr<Session> OpenSession(std::string& failure);
  // Opens a session for the idle ones, on a thread of its own.
  void OpenInBackground();
  void GiveBack(std::unique_ptr<Session> session);

  class Remembering;
  class Login;

  const Address address_;
  std::unique_ptr<Remembering> questions_;
  std::string place_;
  uint64_t key_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable returned_;
  std::vector<std::unique_ptr<Session>> idle_;
  size_t lent_ = 0;
  size_t opening_ = 0;  // connections being made
  std::vector<std::thread> openers_;
  std::string lost_;
};

}  // namespace tandemark::sftp
