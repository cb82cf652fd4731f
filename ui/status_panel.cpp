/*
 * Splits a status into at most two lines that fit the panel's free width, measured in the panel's
 * own font. StatusPanel reserves the covered part as a right margin, so the contents width it
 * passes to StatusLines is the room left for text. The tooltip carries the uncut text.
 */
#include "ui/status_panel.h"

#include <QFontMetrics>
#include <QLabel>
#include <utility>

namespace tandemark {
namespace {

// Between the status text and the panel's first control [pixels].
constexpr int kRoomGap = 6;
constexpr char kFiguresMeaning[] = "Files: looked at/copied or replaced";

QString Fitted(const QString& line, const QFontMetrics& metrics, int room) {
  return metrics.elidedText(line, Qt::ElideRight, room);
}

}  // namespace

QString StatusLines(const StatusParts& parts, const QFontMetrics& metrics, int room) {
  const QString added = parts.added + parts.watching;
  const QString whole = parts.text + added;
  if (metrics.horizontalAdvance(whole) <= room) {
    return parts.note.isEmpty() ? whole : whole + "\n" + Fitted(parts.note, metrics, room);
  }
  // The text's own words first; what it has no room for goes on below,
  // before the added words and the note.
  qsizetype indent = 0;
  while (indent < parts.text.size() && parts.text[indent] == ' ') ++indent;
  QString first = parts.text;
  QString rest;
  while (metrics.horizontalAdvance(first) > room) {
    // Starts before the last character, so the space that ends the text after an earlier cut is
    // not found again.
    const qsizetype space = first.lastIndexOf(' ', first.size() - 2);
    // No space is left beyond the indent, so the first word stays and is cut short if need be.
    if (space < indent) break;
    // "Copying one file" gives up "file" first, then "one ", and the rest reads "one file".
    rest = first.mid(space + 1) + rest;
    first.truncate(space + 1);
  }
  QString second = rest + added;
  if (!second.isEmpty() && !parts.note.isEmpty() && !second.endsWith(' ')) second += ' ';
  second += parts.note;
  QString lines = Fitted(first, metrics, room);
  if (!second.isEmpty()) lines += "\n" + Fitted(second, metrics, room);
  return lines;
}

StatusPanel::StatusPanel(QLabel& panel, int room_end) : panel_(panel) {
  const QMargins margins = panel_.contentsMargins();
  // A panel 400 wide with room_end 300 gets a right margin of 106, so text ends at 294.
  panel_.setContentsMargins(margins.left(), margins.top(), panel_.width() - room_end + kRoomGap,
                            margins.bottom());
}

void StatusPanel::Show(StatusParts parts) {
  parts_ = std::move(parts);
  panel_.setText(StatusLines(parts_, panel_.fontMetrics(), panel_.contentsRect().width()));
  QString whole = parts_.text + parts_.added + parts_.watching;
  if (!parts_.note.isEmpty()) whole += "\n" + parts_.note;
  panel_.setToolTip(whole + "\n" + QString::fromLatin1(kFiguresMeaning));
}

}  // namespace tandemark
