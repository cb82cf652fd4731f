#pragma once

#include <QFileDialog>
#include <QString>
#include <optional>

namespace tandemark {

// The folder dialog of a folder field, the toolkit's own on every desktop so
// that a folder yet to be made can be an answer: with `accepts_missing`, a
// typed folder that does not exist is chosen as typed.
class FolderDialog : public QFileDialog {
  Q_OBJECT

 public:
  FolderDialog(QWidget* parent, const QString& start, bool accepts_missing);

  // The folder chosen on OK.
  QString chosen() const;
  void accept() override;

 private:
  bool accepts_missing_;
};

// The dialog, modal over `parent`: the chosen folder, or nothing when
// cancelled.
std::optional<QString> ChooseFolderWithDialog(QWidget* parent, const QString& start,
                                              bool accepts_missing);

}  // namespace tandemark
