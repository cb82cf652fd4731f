#pragma once

#include <string>
#include <vector>

#include "engine/sync/sync_ui.h"

namespace tandemark::testing {

// Answers the run's questions as told and records everything it was shown.
class RecordingUi : public SyncUi {
 public:
  bool answer_select_by_time = true;

  std::vector<std::string> lines;
  std::vector<std::string> confirm_questions;  // source files asked about
  std::vector<DifferingFiles> asked_about;     // what each question told
  std::vector<std::string> skipped_files;
  std::vector<std::string> failed_folders;
  std::vector<std::string> short_name_errors;

  bool ConfirmSelectByModifiedTime(const DifferingFiles& files) override {
    confirm_questions.push_back(files.source_path);
    asked_about.push_back(files);
    return answer_select_by_time;
  }
  void ShowSkippingFile(const std::string& source_file) override {
    skipped_files.push_back(source_file);
  }
  void ShowFolderCreationFailed(const std::string& folder) override {
    failed_folders.push_back(folder);
  }
  void ShowShortNameError(const std::string& path) override { short_name_errors.push_back(path); }
  void AddOutcomeLine(const std::string& line) override { lines.push_back(line); }
};

}  // namespace tandemark::testing
