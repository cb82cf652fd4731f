#pragma once

#include <QString>

class QFontMetrics;
class QLabel;

namespace tandemark {

// What the status line shows, in the parts that decide where each goes.
struct StatusParts {
  QString text;      // the run's own line, or a message standing alone
  QString added;     // words the window adds after it
  QString watching;  // the watch's words, while it watches
  QString note;      // always on the second line

  static StatusParts Alone(const QString& text) { return {text, {}, {}, {}}; }
};

// The two lines for a room `room` pixels wide: `text` with the added and
// watching words when they fit, else those words open the second line,
// before the note, after the words of `text` that the first line has no
// room for. A line still too long is cut short with an ellipsis.
QString StatusLines(const StatusParts& parts, const QFontMetrics& metrics, int room);

// The status line in the part of its panel that no control of the panel
// covers. Its tooltip is the whole text, its note on a line of its own, and
// below it what the figures mean.
class StatusPanel {
 public:
  // `room_end`: where the panel's first control begins [pixels].
  StatusPanel(QLabel& panel, int room_end);

  void Show(StatusParts parts);
  const StatusParts& parts() const { return parts_; }

 private:
  QLabel& panel_;
  StatusParts parts_;
};

}  // namespace tandemark
