#include "ui/folder_dialog.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

namespace tandemark {

FolderDialog::FolderDialog(QWidget* parent, const QString& start, bool accepts_missing)
    : QFileDialog(parent, QStringLiteral("Browse for Folder"), start),
      accepts_missing_(accepts_missing) {
  setFileMode(QFileDialog::Directory);
  setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
  if (!accepts_missing_) return;
  // The toolkit disables its button at each keystroke while the typed
  // folder is missing; this runs after it and enables it again.
  auto* name_field = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  auto* buttons = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
  if (name_field == nullptr || buttons == nullptr) return;
  connect(name_field, &QLineEdit::textChanged, this, [this, buttons](const QString& typed) {
    if (QPushButton* choose = buttons->button(QDialogButtonBox::Open)) {
      choose->setEnabled(!typed.isEmpty() || !chosen().isEmpty());
    }
  });
}

QString FolderDialog::chosen() const {
  const QStringList selected = selectedFiles();
  return selected.isEmpty() ? QString() : selected.first();
}

void FolderDialog::accept() {
  // The toolkit would refuse it as "Directory not found".
  if (accepts_missing_ && !chosen().isEmpty() && !QFileInfo::exists(chosen())) {
    QDialog::accept();
    return;
  }
  QFileDialog::accept();
}

std::optional<QString> ChooseFolderWithDialog(QWidget* parent, const QString& start,
                                              bool accepts_missing) {
  FolderDialog dialog(parent, start, accepts_missing);
  if (dialog.exec() != QDialog::Accepted || dialog.chosen().isEmpty()) return std::nullopt;
  return dialog.chosen();
}

}  // namespace tandemark
