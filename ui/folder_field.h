#pragma once

#include <QLineEdit>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QCompleter;
class QFileSystemModel;
class QToolButton;

namespace tandemark {

// The folder a drop onto a folder field stands for: a folder itself, or the
// folder that holds a dropped file.
QString DroppedFolder(const QString& local_path);

// The edit box of a folder field: Alt+Down asks for the dialog, and a dropped
// file or folder sets the text.
class FolderLineEdit : public QLineEdit {
  Q_OBJECT

 public:
  explicit FolderLineEdit(QWidget* parent = nullptr);

 signals:
  void browseRequested();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
};

// A folder path field: an edit box with folder suggestions while typing and a
// browse button at its right end that opens a folder dialog.
class FolderField : public QWidget {
  Q_OBJECT

 public:
  // The folder dialog over `parent`, starting at `start`: the chosen folder,
  // or nothing when cancelled.
  using ChooseFolder = std::function<std::optional<QString>(QWidget* parent, const QString& start)>;

  explicit FolderField(QWidget* parent = nullptr);

  QString text() const;
  void setText(const QString& text);
  FolderLineEdit* lineEdit() const { return line_edit_; }
  QToolButton* browseButton() const { return browse_button_; }
  QFileSystemModel* folderModel() const { return folder_model_; }

  // Tests answer the dialog through this.
  void setChooseFolder(ChooseFolder choose_folder);

  // The field's text when it is a remote root, else the folder it names or
  // the nearest one above that exists, else the folder last chosen in the
  // dialog, else the home folder.
  QString DialogStart() const;

  // The dialog takes a typed folder that does not exist yet, for a run to
  // make.
  void setAcceptsMissingFolder(bool accepts) { accepts_missing_ = accepts; }
  bool acceptsMissingFolder() const { return accepts_missing_; }

  // Opens the dialog; afterDialog comes before the text changes, and the
  // text changes only on OK. The dialog shows local folders alone: from a
  // remote root it opens where it would without one, and Cancel reports
  // the remote root.
  void Browse();

 signals:
  // The dialog closed: the chosen folder on OK, the start folder on Cancel.
  void afterDialog(const QString& name);

 private:
  // Where the dialog opens when the text names no folder it can show.
  QString LocalStart() const;

  FolderLineEdit* line_edit_;
  QToolButton* browse_button_;
  QCompleter* completer_;
  QFileSystemModel* folder_model_;
  ChooseFolder choose_folder_;
  QString last_chosen_;
  bool accepts_missing_ = false;
};

}  // namespace tandemark
