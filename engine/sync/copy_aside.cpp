#include "engine/sync/copy_aside.h"

#include <ctime>

#include "platform/local_time.h"

namespace tandemark {
namespace {

// Local time as YYMMDDhhmm.
std::string MinuteStamp(TimePoint time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  const std::tm local = platform::LocalTime(seconds);
  char text[32];
  const size_t length = std::strftime(text, sizeof text, "%y%m%d%H%M", &local);
  return std::string(text, length);
}

size_t SavedFilesNameStart(const std::string& saved_files_folder) {
  const size_t slash = saved_files_folder.rfind('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

const fs::Folder& SavedFiles(SyncContext& context) {
  if (!context.saved_files) {
    const std::string& prefix = context.options.saved_files_folder;
    const size_t start = SavedFilesNameStart(prefix);
    context.saved_files = fs::Folder::Open(start == 0   ? "."
                                           : start == 1 ? "/"
                                                        : prefix.substr(0, start - 1));
  }
  return *context.saved_files;
}

}  // namespace

CopyAside ChooseCopyAside(const std::string& name, SyncContext& context) {
  const std::string& prefix = context.options.saved_files_folder;
  const std::string folder_path = prefix.substr(0, SavedFilesNameStart(prefix));
  const std::string stem = prefix.substr(folder_path.size()) + "[" + MinuteStamp(context.now());
  const fs::Folder& folder = SavedFiles(context);
  const auto taken = [&](const std::string& candidate) {
    return (folder.valid() && fs::PathTaken(folder, candidate)) ||
           context.dry_run_copies_aside.contains(folder_path + candidate);
  };
  std::string aside = stem + "]" + name;
  for (int number = 2; taken(aside); ++number) {
    aside = stem + "-" + std::to_string(number) + "]" + name;
  }
  if (context.options.dry_run) context.dry_run_copies_aside.insert(folder_path + aside);
  return {folder, aside, folder_path + aside};
}

}  // namespace tandemark
