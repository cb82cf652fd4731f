#include "ui/form_run_view.h"

#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QScrollBar>
#include <cstdint>

#include "engine/messages.h"
#include "ui/message_boxes.h"

namespace tandemark {
namespace {

// A copy this large shows its progress in a bar [bytes].
constexpr uint64_t kLargeCopy = uint64_t{8} << 20;
// The status line's own indent.
constexpr char kStatusIndent[] = "       ";
// Between the file's name and the bar [pixels].
constexpr int kNameMargin = 8;

}  // namespace

bool FormRunView::ConfirmSelectByModifiedTime(const std::string&) {
  return messages_.Confirm(form_, kConfirmQuestion) != MessageBoxes::Answer::kNo;
}

void FormRunView::ShowSkippingFile(const std::string&) {
  messages_.Information(form_, kSkippingFile);
}

void FormRunView::ShowFolderCreationFailed(const std::string& folder) {
  messages_.Plain(
      form_, QString::fromLatin1(kFolderCreationFailed) + "\r\n" + QString::fromStdString(folder));
}

void FormRunView::ShowShortNameError(const std::string&) {
  messages_.Plain(form_, kShortNameError);
}

void FormRunView::AddOutcomeLines(const std::vector<std::string>& lines) {
  const QScrollBar* scroll = outcome_list_.verticalScrollBar();
  const bool at_end = scroll->value() == scroll->maximum();
  QStringList texts;
  texts.reserve(static_cast<qsizetype>(lines.size()));
  for (const std::string& line : lines) texts.append(QString::fromStdString(line));
  outcome_list_.addItems(texts);
  if (at_end) outcome_list_.scrollToBottom();
}

void FormRunView::ShowProgress(const RunProgress& progress) {
  const QString counts =
      QString::fromLatin1(kStatusIndent) +
      QStringLiteral("Files: %1/%2  ").arg(progress.files_viewed).arg(progress.actions);
  const int room = bar_.x() - panel_.fontMetrics().horizontalAdvance(counts) - kNameMargin;
  const QString name = QString::fromStdString(progress.file.substr(progress.file.rfind('/') + 1));
  panel_.setText(counts + panel_.fontMetrics().elidedText(name, Qt::ElideMiddle, room));
  const bool large = progress.bytes_total >= kLargeCopy;
  if (large) {
    bar_.setValue(static_cast<int>(progress.bytes_done * kProgressSteps / progress.bytes_total));
  }
  bar_.setVisible(large);
}

}  // namespace tandemark
