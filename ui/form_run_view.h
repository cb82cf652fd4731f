#pragma once

#include <string>
#include <vector>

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
  FormRunView(QWidget* form, MessageBoxes& messages, QListWidget& outcome_list, QLabel& panel,
              QProgressBar& bar)
      : form_(form), messages_(messages), outcome_list_(outcome_list), panel_(panel), bar_(bar) {}

  bool ConfirmSelectByModifiedTime(const DifferingFiles& files) override;
  void ShowSkippingFile(const std::string& source_file) override;
  void ShowFolderCreationFailed(const std::string& folder) override;
  void ShowShortNameError(const std::string& path) override;
  // The newest line stays in view unless the user has scrolled away.
  void AddOutcomeLines(const std::vector<std::string>& lines) override;
  // The counts and the file at hand, and a bar for a large copy.
  void ShowProgress(const RunProgress& progress) override;

 private:
  QWidget* form_;
  MessageBoxes& messages_;
  QListWidget& outcome_list_;
  QLabel& panel_;
  QProgressBar& bar_;
};

}  // namespace tandemark
