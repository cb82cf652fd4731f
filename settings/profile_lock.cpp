#include "settings/profile_lock.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>
#include <utility>

#include "platform/process_identity.h"

namespace tandemark {
namespace {

// A process number and a line end.
constexpr size_t kLongestHolder = 32;  // [bytes]

// FNV-1a of the name in lower case: a file name for any profile name.
uint64_t NameHash(const std::string& profile) {
  uint64_t hash = 14695981039346656037ULL;
  for (char c : profile) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  }
  return hash;
}

platform::LockedFile OpenOrCreate(const std::string& path) {
  platform::LockedFile file = platform::LockedFile::Open(path);
  if (file) return file;
  platform::LockedFile::CreateFailure failure{};
  file = platform::LockedFile::Create(path, failure);
  // Another run may have made it in between.
  return file ? std::move(file) : platform::LockedFile::Open(path);
}

// The holder writes its number just after it takes the lock.
std::string HolderOf(const platform::LockedFile& file) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    std::string text = file.Read(kLongestHolder);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (!text.empty()) return text;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return "?";
}

}  // namespace

std::string ProfileLockPath(const std::string& settings_file, const std::string& profile) {
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(NameHash(profile)));
  return settings_file + ".lock-" + hash;
}

ProfileLock ProfileLock::Take(const std::string& settings_file, const std::string& profile,
                              std::string& holder) {
  holder.clear();
  platform::LockedFile file = OpenOrCreate(ProfileLockPath(settings_file, profile));
  if (!file) return {};
  if (!file.Lock(/*wait=*/false)) {
    holder = HolderOf(file);
    return {};
  }
  file.Replace(platform::ThisProcess() + "\n");
  return ProfileLock(std::move(file));
}

std::string AlreadyRunningMessage(const std::string& profile, const std::string& holder) {
  return "Profile " + profile + " is already being synchronised (process " + holder + ")";
}

}  // namespace tandemark
