#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/fs/login_questions.h"
#include "engine/sync/clock.h"

namespace tandemark {

// What the "Confirm" question tells about the two files it is asked for.
struct DifferingFiles {
  std::string source_path;
  std::string target_path;
  uint64_t source_size = 0;  // [bytes]
  uint64_t target_size = 0;  // [bytes]
  // Compared by content, where the sizes may well be equal; else the sizes
  // differ.
  bool content_differs = false;
  TimePoint source_modified;
  TimePoint target_modified;
};

// What a run asks or tells the user, logging in to a server included. The window answers with
// message boxes, batch mode with standard output and error, tests with fakes.
class SyncUi : public fs::LoginQuestions {
 public:
  virtual ~SyncUi() = default;

  // The "Confirm" question (kConfirmQuestion) for one differing pair of
  // files. True for Yes and for a box closed without an answer.
  virtual bool ConfirmSelectByModifiedTime(const DifferingFiles& files) = 0;

  // The "Information" box (kSkippingFile) shown after a No, for the source
  // file.
  virtual void ShowSkippingFile(const std::string& source_file) = 0;

  // The plain box kFolderCreationFailed + "\r\n" + folder.
  virtual void ShowFolderCreationFailed(const std::string& folder) = 0;

  // The plain box kShortNameError, for the root whose short form failed.
  virtual void ShowShortNameError(const std::string& path) = 0;

  // One outcome line, as soon as it is added.
  virtual void AddOutcomeLine(const std::string& line) = 0;

  // For a progress display; both are called often and must be cheap.
  // The file the run turns to next, with the counts so far.
  virtual void FileAtHand(const std::string& /*source_file*/, int32_t /*files_viewed*/,
                          int32_t /*actions*/) {}
  // The copy at hand has moved `done` of `total` bytes.
  virtual void CopyProgress(uint64_t /*done*/, uint64_t /*total*/) {}
};

// Passes everything on to another ui; a base for those that add to one call.
class ForwardingUi : public SyncUi {
 public:
  explicit ForwardingUi(SyncUi& ui) : ui_(ui) {}

  bool ConfirmSelectByModifiedTime(const DifferingFiles& files) override {
    return ui_.ConfirmSelectByModifiedTime(files);
  }
  void ShowSkippingFile(const std::string& source_file) override {
    ui_.ShowSkippingFile(source_file);
  }
  void ShowFolderCreationFailed(const std::string& folder) override {
    ui_.ShowFolderCreationFailed(folder);
  }
  void ShowShortNameError(const std::string& path) override { ui_.ShowShortNameError(path); }
  void AddOutcomeLine(const std::string& line) override { ui_.AddOutcomeLine(line); }
  void FileAtHand(const std::string& source_file, int32_t files_viewed, int32_t actions) override {
    ui_.FileAtHand(source_file, files_viewed, actions);
  }
  void CopyProgress(uint64_t done, uint64_t total) override { ui_.CopyProgress(done, total); }
  bool AcceptUnknownHost(const std::string& host, const std::string& fingerprint) override {
    return ui_.AcceptUnknownHost(host, fingerprint);
  }
  std::optional<std::string> AskSecret(const std::string& prompt) override {
    return ui_.AskSecret(prompt);
  }
  void Remark(const std::string& text) override { ui_.Remark(text); }

 private:
  SyncUi& ui_;
};

}  // namespace tandemark
