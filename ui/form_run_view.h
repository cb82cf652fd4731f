#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/sync/clock.h"
#include "ui/run_thread.h"

class QLabel;
class QListWidget;
class QProgressBar;
class QWidget;

namespace tandemark {

class MessageBoxes;

// The progress bar's range: its value is the share of a copy done, in these
// steps.
inline constexpr int kProgressSteps = 1000;

// A run as the window shows it: its questions and boxes over the window,
// its lines in the outcome list, its progress in the status panel.
class FormRunView : public RunView {
 public:
  // `now` times a large copy, for its rate and the time it has left.
  FormRunView(QWidget* form, MessageBoxes& messages, QListWidget& outcome_list, QLabel& panel,
              QProgressBar& bar, Clock now)
      : form_(form),
        messages_(messages),
        outcome_list_(outcome_list),
        panel_(panel),
        bar_(bar),
        now_(std::move(now)) {}

  // Forgets the answers given for the rest of the last run.
  void BeginRun() override;
  // Names the newer file; after Yes or No to all, answers alone.
  bool ConfirmSelectByModifiedTime(const DifferingFiles& files) override;
  // None after No to all.
  void ShowSkippingFile(const std::string& source_file) override;
  void ShowFolderCreationFailed(const std::string& folder) override;
  void ShowShortNameError(const std::string& path) override;
  bool AcceptUnknownHost(const std::string& host, const std::string& sha256_fingerprint) override;
  std::optional<std::string> AskSecret(const std::string& prompt) override;
  // The newest line stays in view unless the user has scrolled away.
  void AddOutcomeLines(const std::vector<std::string>& lines) override;
  // The counts and the file at hand in words; for a large copy also a bar
  // and a second line of its bytes, rate and time left.
  void ShowProgress(const RunProgress& progress) override;
  // On the progress's second line, unless a large copy's bytes are there.
  void Remark(const std::string& text) override;

 private:
  // The second line of a large copy: its percent and bytes, and once it
  // has been watched a while its rate and time left.
  QString CopyLine(const RunProgress& progress);

  QWidget* form_;
  MessageBoxes& messages_;
  QListWidget& outcome_list_;
  QLabel& panel_;
  QProgressBar& bar_;
  Clock now_;
  std::optional<bool> answer_for_rest_;
  bool skip_boxes_dropped_ = false;
  // Where the large copy at hand was first seen, for its rate.
  std::string copy_file_;
  TimePoint copy_seen_at_;
  uint64_t copy_seen_bytes_ = 0;  // [bytes]
};

}  // namespace tandemark
