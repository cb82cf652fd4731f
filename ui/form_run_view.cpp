#include "ui/form_run_view.h"

#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QScrollBar>
#include <cstdint>

#include "engine/clock.h"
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

// What the "Confirm" box tells below its question.
constexpr char kContentDiffers[] = "The content differs.";
constexpr char kSourceLabel[] = "Source: ";
constexpr char kTargetLabel[] = "Target: ";
constexpr char kSizeAndTime[] = "Size %1 %2, modified %3";
constexpr char kByte[] = "byte";
constexpr char kBytes[] = "bytes";
constexpr char kTimeAlone[] = "Modified %1";

// A file's path, and below it its size where the sizes differ and its time.
QString FileLines(const char* label, const std::string& path, uint64_t size, TimePoint modified,
                  bool content_differs) {
  const QString time = QString::fromStdString(FormatLocalDateTime(modified));
  return QString::fromLatin1(label) + QString::fromStdString(path) + "\r\n" +
         (content_differs ? QString::fromLatin1(kTimeAlone).arg(time)
                          : QString::fromLatin1(kSizeAndTime)
                                .arg(QString::number(size),
                                     QString::fromLatin1(size == 1 ? kByte : kBytes), time));
}

}  // namespace

bool FormRunView::ConfirmSelectByModifiedTime(const DifferingFiles& files) {
  QString text = QString::fromLatin1(kConfirmQuestion) + "\r\n\r\n";
  if (files.content_differs) text += QString::fromLatin1(kContentDiffers) + "\r\n";
  text += FileLines(kSourceLabel, files.source_path, files.source_size, files.source_modified,
                    files.content_differs) +
          "\r\n" +
          FileLines(kTargetLabel, files.target_path, files.target_size, files.target_modified,
                    files.content_differs);
  return messages_.Confirm(form_, text) != MessageBoxes::Answer::kNo;
}

void FormRunView::ShowSkippingFile(const std::string& source_file) {
  messages_.Information(
      form_, QString::fromLatin1(kSkippingFile) + "\r\n" + QString::fromStdString(source_file));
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
