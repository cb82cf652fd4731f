// Seeded test trees for the benchmarks: the same arguments give the same
// names, sizes, contents and modification times on every machine.
//
//   gen_tree tree ROOT --files N --folders F --depth D --min BYTES --max BYTES --seed S
//   gen_tree touch ROOT --percent P --seed S
//   gen_tree big FILE --size BYTES --seed S
//
// "tree" writes N files of sizes between min and max into F folders at most D
// levels below ROOT. "touch" rewrites P percent of the files below ROOT with
// new content and a later modification time, and prints their paths relative
// to ROOT, one a line. "big" writes one file of the given size.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace tandemark {
namespace {

// 2024-01-01 00:00:00 UTC [s]; generated files carry times from here on, and
// touched files a time kTouchOffset later.
constexpr int64_t kBaseTime = 1704067200;
constexpr int64_t kTouchOffset = 30 * 24 * 3600;
constexpr size_t kChunk = 1 << 20;

// SplitMix64: tiny, fast and defined bit for bit, unlike the distributions of
// <random>, whose output differs between standard libraries.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}

  uint64_t Next() {
    uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }

  // Uniform in [low, high]; the modulo bias is irrelevant here.
  uint64_t Between(uint64_t low, uint64_t high) { return low + Next() % (high - low + 1); }

  void Fill(char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
      const uint64_t word = Next();
      const size_t count = std::min(sizeof(word), size - done);
      std::memcpy(data + done, &word, count);
      done += count;
    }
  }

 private:
  uint64_t state_;
};

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Writes `size` bytes drawn from `random` to `path`, replacing it, and sets
// its modification time to `seconds` plus `nanoseconds`.
void WriteFile(const std::string& path, uint64_t size, Random& random, int64_t seconds,
               int64_t nanoseconds) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Fail("open " + path);
  std::vector<char> buffer(std::min<uint64_t>(size, kChunk));
  uint64_t left = size;
  while (left > 0) {
    const size_t count = std::min<uint64_t>(left, buffer.size());
    random.Fill(buffer.data(), count);
    size_t written = 0;
    while (written < count) {
      const ssize_t result = write(fd, buffer.data() + written, count - written);
      if (result < 0) {
        if (errno == EINTR) continue;
        Fail("write " + path);
      }
      written += static_cast<size_t>(result);
    }
    left -= count;
  }
  const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  if (futimens(fd, times) != 0) Fail("futimens " + path);
  if (close(fd) != 0) Fail("close " + path);
}

// The relative paths ("/d00", "/d00/d03", ...) of `count` folders at most
// `depth` levels deep: breadth first with the smallest fan-out that holds
// them, so every level but the last is full.
std::vector<std::string> FolderLayout(uint64_t count, uint64_t depth) {
  if (count > 0 && depth == 0) throw std::invalid_argument("folders need a depth of at least 1");
  uint64_t fan_out = 1;
  for (;;) {
    uint64_t capacity = 0;
    uint64_t level = 1;
    for (uint64_t d = 0; d < depth && capacity < count; ++d) {
      level *= fan_out;
      capacity += level;
    }
    if (capacity >= count) break;
    ++fan_out;
  }
  std::vector<std::string> folders;
  std::vector<std::string> parents = {""};
  while (folders.size() < count) {
    std::vector<std::string> children;
    for (const std::string& parent : parents) {
      for (uint64_t index = 0; index < fan_out && folders.size() < count; ++index) {
        char name[32];
        std::snprintf(name, sizeof(name), "/d%02llu", static_cast<unsigned long long>(index));
        children.push_back(parent + name);
        folders.push_back(children.back());
      }
    }
    parents = std::move(children);
  }
  return folders;
}

void MakeTree(const std::string& root, uint64_t files, uint64_t folder_count, uint64_t depth,
              uint64_t min_size, uint64_t max_size, uint64_t seed) {
  const std::vector<std::string> folders = FolderLayout(folder_count, depth);
  std::filesystem::create_directories(root);
  for (const std::string& folder : folders) std::filesystem::create_directory(root + folder);
  Random random(seed);
  for (uint64_t index = 0; index < files; ++index) {
    const std::string& folder =
        folders.empty() ? std::string() : folders[random.Next() % folders.size()];
    const uint64_t size = random.Between(min_size, max_size);
    char name[32];
    std::snprintf(name, sizeof(name), "/f%06llu.dat", static_cast<unsigned long long>(index));
    Random content(random.Next());
    WriteFile(root + folder + name, size, content, kBaseTime + static_cast<int64_t>(index),
              static_cast<int64_t>(random.Next() % 1000000000));
  }
}

void TouchTree(const std::string& root, double percent, uint64_t seed) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_regular_file() && !entry.is_symlink()) {
      files.push_back(std::filesystem::relative(entry.path(), root).string());
    }
  }
  std::sort(files.begin(), files.end());
  const auto count = std::min<size_t>(
      files.size(), static_cast<size_t>(static_cast<double>(files.size()) * percent / 100.0 + 0.5));
  Random random(seed);
  // A partial Fisher-Yates shuffle picks `count` distinct files.
  for (size_t index = 0; index < count; ++index) {
    std::swap(files[index], files[index + random.Next() % (files.size() - index)]);
  }
  std::vector<std::string> touched(files.begin(), files.begin() + static_cast<ptrdiff_t>(count));
  std::sort(touched.begin(), touched.end());
  for (const std::string& file : touched) {
    const std::string path = root + "/" + file;
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) Fail("stat " + path);
    Random content(random.Next());
    WriteFile(path, static_cast<uint64_t>(info.st_size), content,
              info.st_mtim.tv_sec + kTouchOffset, info.st_mtim.tv_nsec);
    std::printf("%s\n", file.c_str());
  }
}

// "--name value" pairs after the command and its path.
std::map<std::string, std::string> ParseOptions(int argc, char** argv) {
  std::map<std::string, std::string> options;
  for (int index = 3; index < argc; index += 2) {
    const std::string key = argv[index];
    if (!key.starts_with("--") || index + 1 >= argc) {
      throw std::invalid_argument("expected --name value, got " + key);
    }
    options[key.substr(2)] = argv[index + 1];
  }
  return options;
}

uint64_t Number(const std::map<std::string, std::string>& options, const std::string& key,
                uint64_t fallback) {
  const auto found = options.find(key);
  return found == options.end() ? fallback : std::stoull(found->second);
}

int Usage() {
  std::fprintf(stderr,
               "usage: gen_tree tree ROOT --files N --folders F --depth D --min BYTES --max BYTES "
               "--seed S\n"
               "       gen_tree touch ROOT --percent P --seed S\n"
               "       gen_tree big FILE --size BYTES --seed S\n");
  return 64;
}

int Main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string command = argv[1];
  const std::string path = argv[2];
  const auto options = ParseOptions(argc, argv);
  const uint64_t seed = Number(options, "seed", 1);
  if (command == "tree") {
    const uint64_t min_size = Number(options, "min", 1024);
    const uint64_t max_size = Number(options, "max", 16384);
    if (max_size < min_size) return Usage();
    MakeTree(path, Number(options, "files", 20000), Number(options, "folders", 1000),
             Number(options, "depth", 4), min_size, max_size, seed);
  } else if (command == "touch") {
    const auto found = options.find("percent");
    TouchTree(path, found == options.end() ? 1.0 : std::stod(found->second), seed);
  } else if (command == "big") {
    Random random(seed);
    WriteFile(path, Number(options, "size", uint64_t{1} << 30), random, kBaseTime, 0);
  } else {
    return Usage();
  }
  return 0;
}

}  // namespace
}  // namespace tandemark

int main(int argc, char** argv) {
  try {
    return tandemark::Main(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "gen_tree: %s\n", error.what());
    return 1;
  }
}
