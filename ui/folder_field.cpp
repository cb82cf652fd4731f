/*
 * Lets the user type, drop or browse for a folder path. Alt+Down in the edit box and a click on
 * the button both lead to Browse, which gets a starting place from DialogStart, calls the
 * replaceable choose_folder_ and writes a chosen folder back into the edit box. A drop bypasses
 * the dialog and sets the text directly. Browse alone sets last_chosen_, which later starts fall
 * back on when the text leads to no existing folder.
 */
#include "ui/folder_field.h"

#include <QCompleter>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QToolButton>
#include <QUrl>

#include "engine/fs/fs.h"
#include "engine/roots/root_traits.h"
#include "ui/folder_dialog.h"

namespace tandemark {
namespace {

std::optional<QString> DroppedPath(const QMimeData* mime) {
  // Of several dropped items the first alone counts; if that one is not local, the drop is left to
  // the plain edit box.
  if (mime == nullptr || !mime->hasUrls() || mime->urls().isEmpty()) return std::nullopt;
  const QUrl url = mime->urls().first();
  if (!url.isLocalFile()) return std::nullopt;
  return url.toLocalFile();
}

// The closest folder that exists at or above `path`; empty when none does.
QString NearestExistingFolder(const QString& path) {
  // Climbs one level per turn: for "/data/a/b" with only "/data" present it tries "/data/a/b",
  // "/data/a", then "/data". The root is its own parent and a bare relative name has the parent
  // ".", so both end the loop.
  for (QString at = path; !at.isEmpty();) {
    if (fs::FolderExists(at.toStdString())) return at;
    const QString parent = QFileInfo(at).path();
    if (parent == at || parent == QStringLiteral(".")) break;
    at = parent;
  }
  return QString();
}

}  // namespace

QString DroppedFolder(const QString& local_path) {
  const QFileInfo info(local_path);
  if (info.isDir()) return local_path;
  // A path that does not exist is no folder either, so it too yields the folder above it.
  return info.absolutePath();
}

FolderLineEdit::FolderLineEdit(QWidget* parent) : QLineEdit(parent) {}

void FolderLineEdit::keyPressEvent(QKeyEvent* event) {
  // The modifiers must be Alt exactly; Alt+Shift+Down goes on to the edit box.
  if (event->key() == Qt::Key_Down && event->modifiers() == Qt::AltModifier) {
    emit browseRequested();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void FolderLineEdit::dragEnterEvent(QDragEnterEvent* event) {
  if (DroppedPath(event->mimeData())) {
    event->acceptProposedAction();
    return;
  }
  QLineEdit::dragEnterEvent(event);
}

void FolderLineEdit::dragMoveEvent(QDragMoveEvent* event) {
  if (DroppedPath(event->mimeData())) {
    event->acceptProposedAction();
    return;
  }
  QLineEdit::dragMoveEvent(event);
}

void FolderLineEdit::dropEvent(QDropEvent* event) {
  if (const std::optional<QString> path = DroppedPath(event->mimeData())) {
    setText(DroppedFolder(*path));
    event->acceptProposedAction();
    return;
  }
  QLineEdit::dropEvent(event);
}

FolderField::FolderField(QWidget* parent)
    : QWidget(parent),
      line_edit_(new FolderLineEdit(this)),
      browse_button_(new QToolButton(this)),
      completer_(new QCompleter(this)),
      folder_model_(new QFileSystemModel(completer_)),
      choose_folder_([this](QWidget* parent, const QString& start) {
        // accepts_missing_ is read when the dialog opens, so a later setAcceptsMissingFolder still
        // takes effect.
        return ChooseFolderWithDialog(parent, start, accepts_missing_);
      }) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(line_edit_);
  layout->addWidget(browse_button_);
  browse_button_->setText(QStringLiteral("..."));
  browse_button_->setFocusPolicy(Qt::NoFocus);
  browse_button_->setToolTip(QStringLiteral("Browse (Alt+Down)"));
  setFocusProxy(line_edit_);

  folder_model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  folder_model_->setRootPath(QString());
  completer_->setModel(folder_model_);
  line_edit_->setCompleter(completer_);

  connect(browse_button_, &QToolButton::clicked, this, &FolderField::Browse);
  connect(line_edit_, &FolderLineEdit::browseRequested, this, &FolderField::Browse);
}

QString FolderField::text() const { return line_edit_->text(); }

void FolderField::setText(const QString& text) { line_edit_->setText(text); }

void FolderField::setChooseFolder(ChooseFolder choose_folder) {
  choose_folder_ = std::move(choose_folder);
}

QString FolderField::DialogStart() const {
  if (!TraitsOf(text().toStdString()).has_local_path) return text();
  const QString nearest = NearestExistingFolder(text());
  return nearest.isEmpty() ? LocalStart() : nearest;
}

QString FolderField::LocalStart() const {
  if (!last_chosen_.isEmpty()) return last_chosen_;
  return QDir::homePath();
}

void FolderField::Browse() {
  const QString start = DialogStart();
  const std::optional<QString> chosen =
      choose_folder_(this, TraitsOf(start.toStdString()).has_local_path ? start : LocalStart());
  // Listeners still read the old text() here, since the new one is set below.
  emit afterDialog(chosen ? *chosen : start);
  if (!chosen) return;
  last_chosen_ = *chosen;
  line_edit_->setText(*chosen);
}

}  // namespace tandemark
