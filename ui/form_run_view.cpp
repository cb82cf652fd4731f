/*
 * Turns what a run asks and reports into boxes, list lines and status text. Questions go through
 * messages_ with form_ as parent, and an answer given for all files is kept in answer_for_rest_
 * until BeginRun clears it. ShowProgress writes the status panel and shows or hides the bar;
 * Remark reads the bar's state to learn whether the second line is free. CopyLine keeps a starting
 * point for the large copy at hand, from which it derives rate and time left.
 */
#include "ui/form_run_view.h"

#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QProgressBar>
#include <QScrollBar>
#include <chrono>
#include <cmath>
#include <cstdint>

#include "engine/sync/clock.h"
#include "engine/sync/messages.h"
#include "ui/message_boxes.h"

namespace tandemark {
namespace {

// A copy this large shows its progress in a bar [bytes].
constexpr uint64_t kLargeCopy = uint64_t{8} << 20;
// The status line's own indent.
constexpr char kStatusIndent[] = "       ";
// Between the file's name and the bar [pixels].
constexpr int kNameMargin = 8;
// A copy's rate is told once it has been watched this long [s].
constexpr double kRateAfter = 1.0;

constexpr char kCounts[] = "Looked at %1, copied %2: ";
constexpr char kCopyBytes[] = "%1%: %2 of %3";
constexpr char kRateAndLeft[] = ", %1/s, %2 left";
constexpr char kSecondsLeft[] = "%1 s";
constexpr char kMinutesLeft[] = "%1 min";
constexpr char kHoursLeft[] = "%1 h %2 min";

QString DataSize(uint64_t bytes) {
  // The C locale gives a decimal point whatever the user's settings, and the traditional format
  // counts in steps of 1024: 1536 bytes read "1.5 kB".
  return QLocale::c().formattedDataSize(static_cast<qint64>(bytes), 1,
                                        QLocale::DataSizeTraditionalFormat);
}

// Rounded up, so that a copy never has "0 s" left while it works.
QString TimeLeft(int64_t seconds) {
  constexpr int64_t kMinute = 60;
  constexpr int64_t kHour = 3600;
  if (seconds < kMinute) return QString::fromLatin1(kSecondsLeft).arg(seconds);
  // Adding 59 before the division rounds up: 90 s give 149 / 60, so "2 min".
  if (seconds < kHour)
    return QString::fromLatin1(kMinutesLeft).arg((seconds + kMinute - 1) / kMinute);
  // Rounded to whole minutes before the hours are split off, so the minutes part stays below 60:
  // 7199 s become 120 minutes and read "2 h 0 min", not "1 h 60 min".
  const int64_t minutes = (seconds + kMinute - 1) / kMinute;
  return QString::fromLatin1(kHoursLeft).arg(minutes / kMinute).arg(minutes % kMinute);
}

constexpr char kUnknownHostQuestion[] =
    "Host %1 is not known.\r\nKey fingerprint: %2\r\nTrust it and add its key to known_hosts?";

// What the "Confirm" box tells below its question.
constexpr char kContentDiffers[] = "The content differs.";
constexpr char kSourceLabel[] = "Source: ";
constexpr char kTargetLabel[] = "Target: ";
constexpr char kSizeAndTime[] = "Size %1 %2, modified %3";
constexpr char kByte[] = "byte";
constexpr char kBytes[] = "bytes";
constexpr char kTimeAlone[] = "Modified %1";
constexpr char kSourceNewer[] = "The source is newer.";
constexpr char kTargetNewer[] = "The target is newer.";
constexpr char kSameTime[] = "Both were modified at the same time.";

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

QString NewerLine(const DifferingFiles& files) {
  if (files.source_modified > files.target_modified) return QString::fromLatin1(kSourceNewer);
  if (files.target_modified > files.source_modified) return QString::fromLatin1(kTargetNewer);
  return QString::fromLatin1(kSameTime);
}

}  // namespace

void FormRunView::BeginRun() {
  // Without this reset, an answer to all from one run would silently decide the files of the next.
  answer_for_rest_.reset();
  skip_boxes_dropped_ = false;
}

bool FormRunView::ConfirmSelectByModifiedTime(const DifferingFiles& files) {
  // Tests whether there is an answer, not what it is: a stored false means No to all and is
  // returned as such.
  if (answer_for_rest_) return *answer_for_rest_;
  QString text = QString::fromLatin1(kConfirmQuestion) + "\r\n\r\n";
  if (files.content_differs) text += QString::fromLatin1(kContentDiffers) + "\r\n";
  text += FileLines(kSourceLabel, files.source_path, files.source_size, files.source_modified,
                    files.content_differs) +
          "\r\n" +
          FileLines(kTargetLabel, files.target_path, files.target_size, files.target_modified,
                    files.content_differs);
  text += "\r\n" + NewerLine(files);
  switch (messages_.Confirm(form_, text)) {
    case MessageBoxes::Answer::kNo:
      return false;
    case MessageBoxes::Answer::kYesToAll:
      answer_for_rest_ = true;
      break;
    case MessageBoxes::Answer::kNoToAll:
      answer_for_rest_ = false;
      // No to all also silences ShowSkippingFile for the rest of the run; a single No leaves those
      // boxes on.
      skip_boxes_dropped_ = true;
      return false;
    case MessageBoxes::Answer::kYes:
    // A box closed without an answer counts as Yes for this one file; the next file is asked about
    // again.
    case MessageBoxes::Answer::kClosed:
      break;
  }
  return true;
}

void FormRunView::ShowSkippingFile(const std::string& source_file) {
  if (skip_boxes_dropped_) return;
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

bool FormRunView::AcceptUnknownHost(const std::string& host,
                                    const std::string& sha256_fingerprint) {
  const QString text =
      QString::fromLatin1(kUnknownHostQuestion)
          .arg(QString::fromStdString(host), QString::fromStdString(sha256_fingerprint));
  // Every answer but an explicit Yes refuses the host.
  return messages_.TrustHost(form_, text) == MessageBoxes::Answer::kYes;
}

std::optional<std::string> FormRunView::AskSecret(const std::string& prompt) {
  std::optional<QString> typed = messages_.AskSecret(form_, QString::fromStdString(prompt));
  // Cancelling gives no value at all, which differs from an empty secret.
  if (!typed) return std::nullopt;
  std::optional<std::string> secret = typed->toStdString();
  // Overwrites the typed characters in place, so it must come after the conversion above.
  typed->fill(QChar(0));
  return secret;
}

void FormRunView::AddOutcomeLines(const std::vector<std::string>& lines) {
  const QScrollBar* scroll = outcome_list_.verticalScrollBar();
  // Must be read before the lines are added, because they raise the maximum and a list that was at
  // its end would no longer seem so.
  const bool at_end = scroll->value() == scroll->maximum();
  QStringList texts;
  texts.reserve(static_cast<qsizetype>(lines.size()));
  for (const std::string& line : lines) texts.append(QString::fromStdString(line));
  outcome_list_.addItems(texts);
  if (at_end) outcome_list_.scrollToBottom();
}

void FormRunView::ShowProgress(const RunProgress& progress) {
  // A large copy has a total above zero, which the divisions here and in CopyLine rely on.
  const bool large = progress.bytes_total >= kLargeCopy;
  const QString counts =
      QString::fromLatin1(kStatusIndent) +
      QString::fromLatin1(kCounts).arg(progress.files_viewed).arg(progress.actions);
  // The bar shares the first line with the name; the second line, and
  // without a bar the first, may reach as far as the bar does.
  const int bar_end = bar_.x() + bar_.width();
  const int right = large ? bar_.x() : bar_end;
  const QFontMetrics metrics = panel_.fontMetrics();
  // With the bar at 300 and counts 180 pixels wide, the name gets 300 - 180 - 8 = 112 pixels and
  // is shortened in its middle beyond that.
  const int room = right - metrics.horizontalAdvance(counts) - kNameMargin;
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole string is the name.
  const QString name = QString::fromStdString(progress.file.substr(progress.file.rfind('/') + 1));
  QString text = counts + metrics.elidedText(name, Qt::ElideMiddle, room);
  if (large) {
    text += "\n" + metrics.elidedText(CopyLine(progress), Qt::ElideRight, bar_end);
    // Multiplied before the integer division, which would otherwise give 0 until the copy is
    // complete: 4 MiB of 16 MiB give step 250.
    bar_.setValue(static_cast<int>(progress.bytes_done * kProgressSteps / progress.bytes_total));
  }
  panel_.setText(text);
  bar_.setVisible(large);
}

void FormRunView::Remark(const std::string& text) {
  // Asks for the bar's own hidden state; isVisible would also be false while the window itself is
  // not shown.
  if (!bar_.isHidden()) return;
  const QString elided = panel_.fontMetrics().elidedText(QString::fromStdString(text),
                                                         Qt::ElideMiddle, bar_.x() + bar_.width());
  // Keeps the first line alone, so a new remark replaces the last one instead of piling up below
  // it.
  panel_.setText(panel_.text().section('\n', 0, 0) + "\n" + elided);
}

QString FormRunView::CopyLine(const RunProgress& progress) {
  const TimePoint now = now_();
  // Another file, or fewer bytes than at the starting point, means a new copy, so the measuring
  // starts over. This also keeps the unsigned subtraction for moved from wrapping below zero.
  if (progress.file != copy_file_ || progress.bytes_done < copy_seen_bytes_) {
    copy_file_ = progress.file;
    copy_seen_at_ = now;
    copy_seen_bytes_ = progress.bytes_done;
  }
  // Without the indent, so that rate and time left fit beside the log's box.
  QString line = QString::fromLatin1(kCopyBytes)
                     .arg(progress.bytes_done * 100 / progress.bytes_total)
                     .arg(DataSize(progress.bytes_done), DataSize(progress.bytes_total));
  const double seconds = std::chrono::duration<double>(now - copy_seen_at_).count();
  const uint64_t moved = progress.bytes_done - copy_seen_bytes_;
  // With nothing moved the rate would be zero and the time left a division by zero.
  if (seconds < kRateAfter || moved == 0) return line;
  // The average since the copy was first seen, not the current speed. First seen at 2 MiB and now,
  // 4 s later, at 10 MiB of 20 MiB: 8 MiB in 4 s make 2 MiB/s, and the other 10 MiB need 5 s.
  const double rate = static_cast<double>(moved) / seconds;  // [bytes/s]
  const auto left = static_cast<int64_t>(
      std::ceil(static_cast<double>(progress.bytes_total - progress.bytes_done) / rate));
  return line + QString::fromLatin1(kRateAndLeft)
                    .arg(DataSize(static_cast<uint64_t>(rate)), TimeLeft(left));
}

}  // namespace tandemark
