#pragma once

class QListWidget;

namespace tandemark {

// Gives the subfolder list a context menu and keys to tick many entries at
// once: every entry (Ctrl+T), none (Ctrl+Shift+T), and the current one with
// every one below it (Ctrl+Space). Each tick still takes its one folder
// alone: only the ticks change.
void AddTickActions(QListWidget& list);

}  // namespace tandemark
