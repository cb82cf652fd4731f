// A TCP relay on 127.0.0.1 that holds every byte for a fixed delay in each
// direction, so a server on this machine answers as one further away would.
//
//   relay TARGET_PORT DELAY_MS
//
// Listens on a free port of 127.0.0.1, prints that port on a line of its own,
// and forwards each connection to 127.0.0.1:TARGET_PORT, each direction's
// bytes delivered DELAY_MS [ms] after they arrived (a round trip takes twice
// that). The bandwidth is not limited. Runs until it is killed.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Bytes held in one direction before the relay stops reading it [bytes]; far
// above what a 10 ms round trip needs on loopback.
constexpr size_t kMaxHeld = size_t{32} << 20;
constexpr size_t kChunk = size_t{64} << 10;

[[noreturn]] void Die(const char* what) {
  std::perror(what);
  std::exit(1);
}

void NoDelay(int fd) {
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  return address;
}

// Closes both sockets once both directions are done with them.
struct Sockets {
  int client = -1;
  int server = -1;
  ~Sockets() {
    close(client);
    close(server);
  }
};

struct Chunk {
  Clock::time_point due;
  std::vector<char> bytes;  // empty: the sender closed its side
};

// One direction: a reader that stamps what arrives and a writer that passes
// it on when due.
class Direction {
 public:
  Direction(std::shared_ptr<Sockets> sockets, int from, int to, Clock::duration delay)
      : sockets_(std::move(sockets)), from_(from), to_(to), delay_(delay) {}

  void Read() {
    for (;;) {
      std::vector<char> bytes(kChunk);
      const ssize_t got = read(from_, bytes.data(), bytes.size());
      if (got < 0 && errno == EINTR) continue;
      bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
      std::unique_lock lock(mutex_);
      room_.wait(lock, [&] { return held_ < kMaxHeld || failed_; });
      if (failed_) return;
      held_ += bytes.size();
      const bool end = bytes.empty();
      chunks_.push_back({Clock::now() + delay_, std::move(bytes)});
      ready_.notify_one();
      if (end) return;
    }
  }

  void Write() {
    for (;;) {
      Chunk chunk;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !chunks_.empty(); });
        chunk = std::move(chunks_.front());
        chunks_.pop_front();
      }
      std::this_thread::sleep_until(chunk.due);
      if (chunk.bytes.empty()) {
        shutdown(to_, SHUT_WR);
        return;
      }
      if (!WriteAll(chunk.bytes)) {
        // The receiver is gone: stop the reader and tell the sender.
        shutdown(from_, SHUT_RDWR);
        std::lock_guard lock(mutex_);
        failed_ = true;
        room_.notify_one();
        return;
      }
      std::lock_guard lock(mutex_);
      held_ -= chunk.bytes.size();
      room_.notify_one();
    }
  }

 private:
  bool WriteAll(const std::vector<char>& bytes) {
    for (size_t done = 0; done < bytes.size();) {
      const ssize_t put = send(to_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return false;
      done += static_cast<size_t>(put);
    }
    return true;
  }

  std::shared_ptr<Sockets> sockets_;
  int from_;
  int to_;
  Clock::duration delay_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable room_;
  std::deque<Chunk> chunks_;
  size_t held_ = 0;  // [bytes]
  bool failed_ = false;
};

void Start(const std::shared_ptr<Direction>& direction) {
  std::thread([direction] { direction->Read(); }).detach();
  std::thread([direction] { direction->Write(); }).detach();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: relay TARGET_PORT DELAY_MS\n");
    return 64;
  }
  const int target_port = std::atoi(argv[1]);
  const auto delay = std::chrono::milliseconds(std::atoi(argv[2]));

  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) Die("socket");
  sockaddr_in address = Loopback(0);
  socklen_t length = sizeof address;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) Die("bind");
  if (listen(listener, 16) != 0) Die("listen");
  if (getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    Die("getsockname");
  }
  std::printf("%d\n", ntohs(address.sin_port));
  std::fflush(stdout);

  for (;;) {
    const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      Die("accept");
    }
    auto sockets = std::make_shared<Sockets>();
    sockets->client = client;
    sockets->server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in target = Loopback(target_port);
    if (sockets->server < 0 ||
        connect(sockets->server, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
      std::perror("connect");
      continue;
    }
    NoDelay(client);
    NoDelay(sockets->server);
    Start(std::make_shared<Direction>(sockets, client, sockets->server, delay));
    Start(std::make_shared<Direction>(sockets, sockets->server, client, delay));
  }
}
