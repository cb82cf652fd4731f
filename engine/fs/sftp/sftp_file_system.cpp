#include "engine/fs/sftp/sftp_file_system.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <utility>

#include "engine/fs/sftp/sftp_folder.h"
#include "engine/sync/run_options.h"

namespace tandemark::sftp {
namespace {

// Sessions open at once on one server: the copies alongside, and one more.
// Requests wait for a copy's session rather than open it while copies are
// under way. A copy between two roots on the server holds two when it can;
// short of a second, it uses its first for both files, so that no holder
// of a session ever waits for another holder's.
constexpr size_t kMostSessions = kCopiesAtOnceWithAServer + 1;
// A server that answers within this gets no more sessions than these: its
// copies wait on the processors, not on the round trips, and each further
// connection only adds processes that contend for them (measured on a
// server on the same machine: 2,000 small files took 2.0 s on 24
// connections, 1.6 s on 8).
constexpr auto kNearRoundTrip = std::chrono::milliseconds(5);
constexpr size_t kMostSessionsNear = 8 + 1;
// Logins under way at once: OpenSSH drops new connections at random from
// ten unauthenticated ones on (MaxStartups 10:30:100).
constexpr size_t kLoginsAtOnce = 4;

// The leases this thread holds, of any server.
thread_local std::vector<FileSystem::Lease*> leases_held;

}  // namespace

// The answers that logged the first connection in, given again once for
// each further connection, so that the user is asked once a run; a secret
// the server refused is never given again.
class FileSystem::Remembering : public fs::LoginQuestions {
 public:
  explicit Remembering(fs::LoginQuestions* user) : user_(user) {}

  bool AcceptUnknownHost(const std::string& host, const std::string& fingerprint) override {
    const std::lock_guard lock(mutex_);
    if (accepted_ == fingerprint) return true;
    if (user_ == nullptr || !user_->AcceptUnknownHost(host, fingerprint)) return false;
    accepted_ = fingerprint;
    return true;
  }

  std::optional<std::string> AskSecret(const std::string& prompt) override {
    return AskSecret(prompt, nullptr);
  }

  // `replayed`: the prompts whose answer the login at hand was given again
  // already; none for the first login.
  std::optional<std::string> AskSecret(const std::string& prompt, std::set<std::string>* replayed) {
    const std::lock_guard lock(mutex_);
    if (logged_in_ && replayed != nullptr) {
      const auto found = secrets_.find(prompt);
      if (found != secrets_.end() && replayed->insert(prompt).second) return found->second;
    }
    if (user_ == nullptr) return std::nullopt;
    std::optional<std::string> secret = user_->AskSecret(prompt);
    if (secret && !logged_in_) secrets_[prompt] = *secret;
    return secret;
  }

  void Remark(const std::string& text) override {
    if (user_ != nullptr) user_->Remark(text);
  }

  void LoggedIn() {
    const std::lock_guard lock(mutex_);
    logged_in_ = true;
  }

 private:
  fs::LoginQuestions* const user_;
  std::mutex mutex_;
  std::string accepted_;
  // The last secret given for each prompt in the first login.
  std::map<std::string, std::string> secrets_;
  bool logged_in_ = false;
};

// One login's questions: each answer of the first login is given again once.
class FileSystem::Login : public fs::LoginQuestions {
 public:
  explicit Login(Remembering& answers) : answers_(answers) {}

  bool AcceptUnknownHost(const std::string& host, const std::string& fingerprint) override {
    return answers_.AcceptUnknownHost(host, fingerprint);
  }
  std::optional<std::string> AskSecret(const std::string& prompt) override {
    return answers_.AskSecret(prompt, &replayed_);
  }

 private:
  Remembering& answers_;
  std::set<std::string> replayed_;
};

FileSystem::FileSystem(Address address, fs::LoginQuestions* questions, const StopFlag* stop)
    : address_(std::move(address)),
      questions_(std::make_unique<Remembering>(questions)),
      stop_(stop),
      most_(kMostSessions) {
  place_ = "sftp://" + (address_.user.empty() ? "" : address_.user + "@") + address_.host +
           (address_.port == 0 ? "" : ":" + std::to_string(address_.port));
  // The top bit keeps it apart from the device numbers of local folders.
  key_ = std::hash<std::string>{}(place_) | (uint64_t{1} << 63);
}

FileSystem::~FileSystem() {
  for (std::thread& opener : openers_) opener.join();
}

std::shared_ptr<FileSystem> FileSystem::Connect(const Address& address,
                                                fs::LoginQuestions* questions, const StopFlag* stop,
                                                std::string& failure) {
  std::shared_ptr<FileSystem> system(new FileSystem(address, questions, stop));
  std::unique_ptr<Session> first = system->OpenSession(failure);
  if (!first) return nullptr;
  system->NoteRoundTrip(*first);
  system->idle_.push_back(std::move(first));
  return system;
}

std::unique_ptr<Session> FileSystem::OpenSession(std::string& failure) {
  Login login(*questions_);
  const std::unique_ptr<Connection> connection =
      Connection::Open(address_, &login, failure, {}, stop_);
  if (!connection) return nullptr;
  questions_->LoggedIn();
  return connection->OpenSession(failure);
}

std::unique_ptr<FileSystem::Lease> FileSystem::Borrow(Use use) {
  Session* const held = HeldHere();
  std::unique_lock lock(mutex_);
  bool opened_one = false;
  bool held_serves = false;
  // A stopping run makes no connection and waits for none.
  while (idle_.empty() && lost_.empty() && !Stopping()) {
    // A new connection is made in the background, and the first session
    // that is idle serves, its own or one given back meanwhile. Requests
    // wait for another thread's session rather than make one. A holder
    // waits only for connections being made, never for a session to be
    // given back: its holder may be waiting as it does.
    const bool room = lent_ + opening_ < MostSessions() && opening_ < kLoginsAtOnce;
    const bool others_busy = lent_ > 0 || opening_ > 0;
    if (held != nullptr && use == Use::kRequests) {
      held_serves = true;
      break;
    }
    if (!opened_one && room && (use == Use::kFile || !others_busy)) {
      opened_one = true;
      ++opening_;
      openers_.emplace_back([this] { OpenInBackground(); });
    } else if (held != nullptr && opening_ == 0) {
      held_serves = true;
      break;
    }
    returned_.wait(lock);
  }
  if (!idle_.empty()) {
    std::unique_ptr<Session> session = std::move(idle_.back());
    idle_.pop_back();
    ++lent_;
    return std::unique_ptr<Lease>(new Lease(*this, std::move(session)));
  }
  if (held_serves) return std::unique_ptr<Lease>(new Lease(*this, *held));
  return std::unique_ptr<Lease>(new Lease(*this, nullptr));
}

void FileSystem::NoteRoundTrip(const Session& session) {
  if (const auto round_trip = session.round_trip()) {
    fastest_round_trip_ = std::min(fastest_round_trip_.value_or(*round_trip), *round_trip);
  }
}

// The fastest answer of any session counts: a slow one is as likely a busy
// machine as a distant server.
size_t FileSystem::MostSessions() const {
  const bool near = fastest_round_trip_ && *fastest_round_trip_ < kNearRoundTrip;
  return near ? std::min(most_, kMostSessionsNear) : most_;
}

Session* FileSystem::HeldHere() const {
  for (const Lease* lease : leases_held) {
    if (&lease->owner_ == this && lease->session_ != nullptr) return lease->session_;
  }
  return nullptr;
}

void FileSystem::OpenInBackground() {
  std::string failure;
  std::unique_ptr<Session> session = OpenSession(failure);
  std::string remark;
  {
    const std::lock_guard lock(mutex_);
    --opening_;
    if (session) {
      NoteRoundTrip(*session);
      idle_.push_back(std::move(session));
    } else if (!Stopping()) {
      // Refused, rate-limited, a login or sftp-server denied: the server
      // gets no more connections in this run than it has and has yet to
      // answer.
      refused_ = true;
      most_ = std::max<size_t>(1, lent_ + idle_.size() + opening_);
    }
    // Told once the number is known, with no connection still being made.
    if (refused_ && opening_ == 0 && !remarked_) {
      remarked_ = true;
      remark = "Fewer connections to " + address_.host + ": copies run " + std::to_string(most_) +
               " at a time";
    }
  }
  returned_.notify_all();
  if (!remark.empty()) questions_->Remark(remark);
}

void FileSystem::GiveBack(std::unique_ptr<Session> session) {
  {
    const std::lock_guard lock(mutex_);
    --lent_;
    // A session that a stop ended tells nothing of the server.
    const int error = session->Broken();
    if (error == 0) {
      idle_.push_back(std::move(session));
    } else if (lost_.empty() && error != ECANCELED) {
      lost_ = session->Failure();
    }
  }
  returned_.notify_all();
}

FileSystem::Lease::Lease(FileSystem& owner, std::unique_ptr<Session> session)
    : owner_(owner),
      owned_(std::move(session)),
      session_(owned_.get()),
      error_(session_           ? 0
             : owner.Stopping() ? ECANCELED
                                : ENOTCONN) {
  leases_held.push_back(this);
}

FileSystem::Lease::Lease(FileSystem& owner, Session& held)
    : owner_(owner), session_(&held), error_(0) {
  leases_held.push_back(this);
}

FileSystem::Lease::~Lease() {
  std::erase(leases_held, this);
  if (!owned_) return;
  // A session lent more than once goes back with its last lease.
  for (Lease* other : leases_held) {
    if (other->session_ == session_) {
      other->owned_ = std::move(owned_);
      return;
    }
  }
  owner_.GiveBack(std::move(owned_));
}

std::string FileSystem::Lost() const {
  const std::lock_guard lock(mutex_);
  return lost_;
}

fs::Folder FileSystem::OpenFolder(const std::string& path, bool create,
                                  const std::string& shown_path) {
  const std::unique_ptr<Lease> lease = Borrow();
  Session* session = lease->get();
  if (session == nullptr) return fs::Folder(nullptr, ENOTCONN, shown_path);
  std::string resolved;
  if (const int error = session->ResolveHome(path, resolved)) {
    return fs::Folder(nullptr, error, shown_path);
  }
  return SftpFolder::Reach(shared_from_this(), *session, resolved, create, shown_path);
}

}  // namespace tandemark::sftp
