#pragma once

class QListWidget;
class QString;

namespace tandemark {

// Ticks the entries of the subfolder list `list` whose names are `name` or
// lie below it; "/" stands for every entry. Each tick still takes its one
// folder alone: only the ticks change.
void TickFolderAndBelow(QListWidget& list, const QString& name);

// Gives the subfolder list a context menu and keys to tick many entries at
// once: every entry (Ctrl+T), none (Ctrl+Shift+T), and the current one with
// every one below it (Ctrl+Space).
void AddTickActions(QListWidget& list);

}  // namespace tandemark
