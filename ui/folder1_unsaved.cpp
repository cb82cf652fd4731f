// Changes to the shown options that the saved profile does not hold yet.
#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>

#include "ui/folder1.h"
#include "ui/folder_field.h"
#include "ui/message_boxes.h"
#include "ui/profile_box.h"
#include "ui/radio_group.h"

namespace tandemark {
namespace {

// Stars the profile group's title while the shown options differ from the snapshot NoteSaved took,
// and asks about them before they are dropped. Edits to the option controls start a zero-interval
// timer whose timeout redraws the title. HasUnsavedChanges compares afresh on each call, so the
// question never waits for that timer. WatchEdits reads the controls, so they must exist before it
// runs.
constexpr char kProfilesCaption[] = "Profiles";
constexpr char kUnsavedCaption[] = "Profiles *";
constexpr char kSaveQuestion[] =
    "The options shown differ from the saved profile \"%1\".\r\n"
    "Save them before closing?";

}  // namespace

void TForm1::WatchEdits() {
  unsaved_check_ = new QTimer(this);
  unsaved_check_->setSingleShot(true);
  // Once per pass of the event loop: a list filled entry by entry is
  // compared once.
  unsaved_check_->setInterval(0);
  connect(unsaved_check_, &QTimer::timeout, this, &TForm1::ShowUnsaved);
  // The timer is the receiver, not the window: controls that change while
  // the window is taken apart then reach a whole object, or none.
  QTimer* const check = unsaved_check_;
  // Picks the start() without arguments, so a spin box's new number is dropped rather than taken
  // as an interval.
  const auto changed = qOverload<>(&QTimer::start);
  for (QLineEdit* edit : {static_cast<QLineEdit*>(sourcefolder->lineEdit()),
                          static_cast<QLineEdit*>(destfolder->lineEdit()), _mask}) {
    connect(edit, &QLineEdit::textChanged, check, changed);
  }
  connect(Profiles_, &QComboBox::currentTextChanged, check, changed);
  std::vector<QAbstractButton*> buttons = {Hidden_,  _archive,  _reset,   _saveold,  _onstart,
                                           _onclose, _onchange, _usetime, _incFiles, _exfiles};
  for (const RadioGroup* group : {syncgrp, CompGroup}) {
    for (int index = 0; index < group->count(); ++index) buttons.push_back(group->button(index));
  }
  for (QAbstractButton* button : buttons)
    connect(button, &QAbstractButton::toggled, check, changed);
  for (QSpinBox* box : {HrValue, MnValue}) connect(box, &QSpinBox::valueChanged, check, changed);
  const QAbstractItemModel* folders = FolderList->model();
  // Ticking an entry changes item data without adding or removing a row.
  connect(folders, &QAbstractItemModel::dataChanged, check, changed);
  connect(folders, &QAbstractItemModel::rowsInserted, check, changed);
  connect(folders, &QAbstractItemModel::rowsRemoved, check, changed);
  connect(folders, &QAbstractItemModel::modelReset, check, changed);
}

bool TForm1::HasUnsavedChanges() const {
  const QString name = Profiles_->currentText();
  // Without a name there is no profile to compare with, so edits do not count.
  if (name.isEmpty()) return false;
  // The empty snapshot is ruled out before it is dereferenced. With "A" saved, switching the name
  // to "B" counts as unsaved even if every option is equal.
  return !saved_ || saved_->name != name || saved_->profile != ProfileOfControls();
}

void TForm1::ShowUnsaved() {
  GroupBox2->setTitle(
      QString::fromLatin1(HasUnsavedChanges() ? kUnsavedCaption : kProfilesCaption));
}

void TForm1::NoteSaved() {
  // Taken from the controls, so a value they adjust while loading is not counted as an edit.
  saved_ = SavedProfile{Profiles_->currentText(), ProfileOfControls()};
  ShowUnsaved();
}

bool TForm1::KeepOrDropUnsaved() {
  if (!HasUnsavedChanges()) return true;
  const QString text = QString::fromLatin1(kSaveQuestion).arg(Profiles_->currentText());
  switch (services_.messages->AskSaveChanges(this, text)) {
    case MessageBoxes::CloseAnswer::kSave:
      // A refused save gives false, as Cancel does, so the changes are not dropped.
      return SaveShownProfile();
    case MessageBoxes::CloseAnswer::kDiscard:
      return true;
    case MessageBoxes::CloseAnswer::kCancel:
      break;
  }
  return false;
}

}  // namespace tandemark
