#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/fs/fs.h"
#include "engine/fs/sftp/sftp_address.h"
#include "engine/fs/sftp/sftp_connection.h"
#include "engine/fs/sftp/sftp_session.h"

namespace tandemark::sftp {

// The server of one remote root as a run uses it: connections opened as
// they are wanted, each with one session (a connection is used by one
// thread at a time), kept by its session. A server that refuses a further
// connection is used through those it took, for the rest of the run.
// What the user answered for the first connection (a secret, an accepted
// host key) is given again for the others and forgotten with this.
class FileSystem : public std::enable_shared_from_this<FileSystem> {
 public:
  // Logs in for the first connection; null with `failure` set. Once `stop`
  // is set, every wait on the server ends at once and no connection is made.
  static std::shared_ptr<FileSystem> Connect(const Address& address, fs::LoginQuestions* questions,
                                             const StopFlag* stop, std::string& failure);
  ~FileSystem();
  FileSystem(const FileSystem&) = delete;
  FileSystem& operator=(const FileSystem&) = delete;

  // What a session is borrowed for.
  enum class Use {
    kRequests,  // some requests, answered before it is given back
    kFile,      // a file of a copy, held while the copy is made
  };

  // A session for some requests or one open file; given back when it goes.
  // Used and dropped by the thread that borrowed it.
  class Lease {
   public:
    ~Lease();
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    // Null when no session could be opened; Failure() says why then.
    Session* get() const { return session_; }
    // Why get() is null: ECANCELED once the run is stopping, else ENOTCONN.
    int error() const { return error_; }

   private:
    friend class FileSystem;
    Lease(FileSystem& owner, std::unique_ptr<Session> session);
    // A session that this thread holds already, lent to it once more.
    Lease(FileSystem& owner, Session& held);

    FileSystem& owner_;
    std::unique_ptr<Session> owned_;  // null when lent once more
    Session* session_;
    int error_;
  };
  // For a file, a new connection is made when no session is idle (up to a
  // limit); for requests, a session that another thread gives back comes
  // sooner than a new connection would be made, so it is waited for. A
  // thread that holds a session of this server already never waits for
  // another's: short of a new one, its own serves again.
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
  FileSystem(Address address, fs::LoginQuestions* questions, const StopFlag* stop);
  bool Stopping() const { return stop_ != nullptr && stop_->load(std::memory_order_relaxed); }
  std::unique_ptr<Session> OpenSession(std::string& failure);
  // Opens a session for the idle ones, on a thread of its own.
  void OpenInBackground();
  void GiveBack(std::unique_ptr<Session> session);
  // Called with mutex_ held, or before any other thread can use this.
  void NoteRoundTrip(const Session& session);
  size_t MostSessions() const;
  // A session that this thread holds on a lease of this server, or null.
  Session* HeldHere() const;

  class Remembering;
  class Login;

  const Address address_;
  std::unique_ptr<Remembering> questions_;
  const StopFlag* stop_;
  std::string place_;
  uint64_t key_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable returned_;
  std::vector<std::unique_ptr<Session>> idle_;
  size_t lent_ = 0;     // sessions on leases, each counted once
  size_t opening_ = 0;  // connections being made
  // The most sessions at once; lowered to those it has once the server
  // refuses a further connection.
  size_t most_;
  // The quickest answer of a session as it started; none while unknown.
  std::optional<std::chrono::steady_clock::duration> fastest_round_trip_;
  bool refused_ = false;   // a further connection failed
  bool remarked_ = false;  // and the user was told
  std::vector<std::thread> openers_;
  std::string lost_;
};

}  // namespace tandemark::sftp
