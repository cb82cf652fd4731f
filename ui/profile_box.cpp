/*
 * Keeps the items in FolderNameLess order and completes typed text against them in place. A key
 * press passes the event filter first, which notes in deleting_ whether it deletes; the line
 * edit's textEdited signal then starts the completion, which reads that note. Adding or removing a
 * name keeps the text being edited, while setNames clears it.
 */
#include "ui/profile_box.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QWheelEvent>

#include "engine/roots/subfolders.h"

namespace tandemark {

ProfileBox::ProfileBox(QWidget* parent) : QComboBox(parent) {
  setEditable(true);
  setInsertPolicy(QComboBox::NoInsert);
  // Completion is done here, in place, as the list order gives it.
  setCompleter(nullptr);
  lineEdit()->installEventFilter(this);
  // textEdited reports the user's edits alone, so the setText in CompleteTyped does not start
  // another completion.
  connect(lineEdit(), &QLineEdit::textEdited, this, &ProfileBox::CompleteTyped);
  connect(this, &QComboBox::activated, this, &ProfileBox::picked);
}

void ProfileBox::setNames(const std::vector<std::string>& names) {
  clear();
  for (const std::string& name : names) addName(QString::fromStdString(name));
  setCurrentIndex(-1);
  setEditText(QString());
}

std::vector<std::string> ProfileBox::names() const {
  std::vector<std::string> result;
  for (int index = 0; index < count(); ++index) result.push_back(itemText(index).toStdString());
  return result;
}

int ProfileBox::findName(const QString& name) const {
  for (int index = 0; index < count(); ++index) {
    if (itemText(index).compare(name, Qt::CaseInsensitive) == 0) return index;
  }
  return -1;
}

void ProfileBox::addName(const QString& name) {
  const std::string key = name.toStdString();
  // Stops at the first item that sorts after the name, so an equal name goes behind those already
  // there.
  int position = 0;
  while (position < count() && !FolderNameLess(key, itemText(position).toStdString())) ++position;
  const QString text = currentText();
  insertItem(position, name);
  // Inserting into an empty box would make the new item current.
  setEditText(text);
}

void ProfileBox::removeName(const QString& name) {
  const int index = findName(name);
  if (index < 0) return;
  // Removing the current item would change the text, so it is kept aside and put back.
  const QString text = currentText();
  removeItem(index);
  setCurrentIndex(-1);
  setEditText(text);
}

bool ProfileBox::eventFilter(QObject* watched, QEvent* event) {
  if (watched == lineEdit() && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    deleting_ = key == Qt::Key_Backspace || key == Qt::Key_Delete;
  }
  return QComboBox::eventFilter(watched, event);
}

void ProfileBox::wheelEvent(QWheelEvent* event) {
  if (!hasFocus()) {
    event->ignore();
    return;
  }
  QComboBox::wheelEvent(event);
}

void ProfileBox::CompleteTyped(const QString& typed) {
  // Without this, Backspace on the selected tail would bring the same tail straight back.
  if (deleting_ || typed.isEmpty()) return;
  for (int index = 0; index < count(); ++index) {
    const QString name = itemText(index);
    if (!name.startsWith(typed, Qt::CaseInsensitive)) continue;
    const bool moved = index != currentIndex();
    if (moved) setCurrentIndex(index);
    lineEdit()->setText(name);
    // Typing "al" against "Alpha" selects 3 characters from position 2, so the next key typed
    // replaces them.
    lineEdit()->setSelection(static_cast<int>(typed.size()),
                             static_cast<int>(name.size() - typed.size()));
    // setCurrentIndex does not raise activated, so the pick is announced here, and only when the
    // item changed.
    if (moved) emit picked();
    return;
  }
}

}  // namespace tandemark
