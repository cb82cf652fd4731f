#include "ui/folder_dialog.h"

#include <QFileInfo>

namespace tandemark {

FolderDialog::FolderDialog(QWidget* parent, const QString& start, bool accepts_missing)
    : QFileDialog(parent, QStringLiteral("Browse for Folder"), start),
      accepts_missing_(accepts_missing) {
  setFileMode(QFileDialog::Directory);
  setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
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
