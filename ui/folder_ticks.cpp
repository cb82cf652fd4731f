/*
 * Adds three tick commands to a list widget, each one an action that serves both as menu entry and
 * as shortcut. The handlers hold the list by reference and work on the rows present when
 * triggered. The actions belong to the list and go with it.
 */
#include "ui/folder_ticks.h"

#include <QAction>
#include <QListWidget>

namespace tandemark {
namespace {

void TickEvery(QListWidget& list, bool ticked) {
  for (int row = 0; row < list.count(); ++row) {
    list.item(row)->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
  }
}

QAction* AddAction(QListWidget& list, const char* name, const char* text,
                   const QKeySequence& keys) {
  auto* action = new QAction(QString::fromLatin1(text), &list);
  action->setObjectName(QString::fromLatin1(name));
  action->setShortcut(keys);
  // Only while the list has focus: elsewhere the keys keep their own jobs.
  action->setShortcutContext(Qt::WidgetShortcut);
  // The context menu is built from the list's own actions, and the widget-only shortcut also needs
  // the action to be added here.
  list.addAction(action);
  return action;
}

// The entries named `name` or lying below it; "/" stands for every entry.
void TickFolderAndBelow(QListWidget& list, const QString& name) {
  // The closing slash keeps siblings out: "/a" ticks "/a/b" but not "/ab". Entries outside the
  // folder keep their state.
  const QString prefix = name.endsWith('/') ? name : name + '/';
  for (int row = 0; row < list.count(); ++row) {
    QListWidgetItem* item = list.item(row);
    if (item->text() == name || item->text().startsWith(prefix)) item->setCheckState(Qt::Checked);
  }
}

}  // namespace

void AddTickActions(QListWidget& list) {
  list.setContextMenuPolicy(Qt::ActionsContextMenu);
  QObject::connect(AddAction(list, "TickAll", "Tick all", QKeySequence(Qt::CTRL | Qt::Key_T)),
                   &QAction::triggered, &list, [&list] { TickEvery(list, true); });
  QObject::connect(
      AddAction(list, "UntickAll", "Untick all", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T)),
      &QAction::triggered, &list, [&list] { TickEvery(list, false); });
  QObject::connect(AddAction(list, "TickBelow", "Tick this folder and every folder below it",
                             QKeySequence(Qt::CTRL | Qt::Key_Space)),
                   &QAction::triggered, &list, [&list] {
                     // An empty list can have no current entry; then nothing happens.
                     if (const QListWidgetItem* current = list.currentItem()) {
                       TickFolderAndBelow(list, current->text());
                     }
                   });
}

}  // namespace tandemark
