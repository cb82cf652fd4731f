/*
 * Shows the modal boxes and turns the button that ended each one into an answer value. Each call
 * builds its box on the stack, runs it with exec and reads the result before the box goes.
 * ConfirmBox is a class of its own because it must tell a closed box from a No, which
 * clickedButton alone cannot do.
 */
#include "ui/message_boxes.h"

#include <QCloseEvent>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>

#include "engine/sync/messages.h"

namespace tandemark {
namespace {

constexpr char kUnknownHostCaption[] = "Unknown host";
constexpr char kLogInCaption[] = "Log in";

// Box texts keep the engine's CR LF line breaks; a label shows LF alone.
QString DisplayText(const QString& text) { return QString(text).replace("\r\n", "\n"); }

void ShowOkBox(QWidget* parent, QMessageBox::Icon icon, const QString& caption,
               const QString& text) {
  QMessageBox box(icon, caption, DisplayText(text), QMessageBox::NoButton, parent);
  box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
  box.exec();
}

}  // namespace

ConfirmBox::ConfirmBox(QWidget* parent, const QString& text)
    : QMessageBox(QMessageBox::Question, kConfirmCaption, DisplayText(text), QMessageBox::NoButton,
                  parent) {
  yes_ = addButton(QStringLiteral("&Yes"), QMessageBox::YesRole);
  no_ = addButton(QStringLiteral("&No"), QMessageBox::NoRole);
  yes_to_all_ = addButton(QStringLiteral("Yes to &all"), QMessageBox::YesRole);
  no_to_all_ = addButton(QStringLiteral("No to a&ll"), QMessageBox::NoRole);
  // The cast holds because addButton with a text and a role creates a QPushButton.
  setDefaultButton(static_cast<QPushButton*>(yes_));
  // Two buttons share the No role, so Qt cannot pick one for Escape by itself, and without an
  // escape button it ignores attempts to close the box.
  setEscapeButton(no_);
}

MessageBoxes::Answer ConfirmBox::answer() const {
  // Must come first: on a close Qt records the escape button as the clicked one, so the tests
  // below would report a plain No.
  if (closed_) return MessageBoxes::Answer::kClosed;
  if (clickedButton() == yes_) return MessageBoxes::Answer::kYes;
  if (clickedButton() == yes_to_all_) return MessageBoxes::Answer::kYesToAll;
  if (clickedButton() == no_to_all_) return MessageBoxes::Answer::kNoToAll;
  return MessageBoxes::Answer::kNo;
}

void ConfirmBox::closeEvent(QCloseEvent* event) {
  // A button's click hides the box without a close event, so a close event
  // before any click comes from the title bar (or the window manager).
  if (clickedButton() == nullptr) closed_ = true;
  // The base class sets the clicked button to the escape button, so closed_ has to be decided
  // before this call.
  QMessageBox::closeEvent(event);
}

MessageBoxes::Answer DialogMessageBoxes::Confirm(QWidget* parent, const QString& text) {
  ConfirmBox box(parent, text);
  box.exec();
  return box.answer();
}

void DialogMessageBoxes::Information(QWidget* parent, const QString& text) {
  ShowOkBox(parent, QMessageBox::Information, kInformationCaption, text);
}

void DialogMessageBoxes::Plain(QWidget* parent, const QString& text) {
  ShowOkBox(parent, QMessageBox::NoIcon, kApplicationTitle, text);
}

void DialogMessageBoxes::Error(QWidget* parent, const QString& text) {
  ShowOkBox(parent, QMessageBox::Critical, kApplicationTitle, text);
}

MessageBoxes::Answer DialogMessageBoxes::TrustHost(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Warning, kUnknownHostCaption, DisplayText(text),
                  QMessageBox::NoButton, parent);
  const QAbstractButton* yes = box.addButton(QStringLiteral("&Yes"), QMessageBox::YesRole);
  QPushButton* no = box.addButton(QStringLiteral("&No"), QMessageBox::NoRole);
  // Enter, Escape and closing the box all lead to No; trusting the host takes a deliberate choice
  // of Yes.
  box.setDefaultButton(no);
  box.setEscapeButton(no);
  box.exec();
  return box.clickedButton() == yes ? Answer::kYes : Answer::kNo;
}

std::optional<QString> DialogMessageBoxes::AskSecret(QWidget* parent, const QString& prompt) {
  QInputDialog dialog(parent);
  dialog.setWindowTitle(kLogInCaption);
  dialog.setLabelText(prompt);
  dialog.setTextEchoMode(QLineEdit::Password);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  // An empty entry confirmed with OK is still an answer; only a cancelled dialog returns nothing.
  std::optional<QString> secret = dialog.textValue();
  // The field lets go of its copy, so that the caller holds the only one.
  dialog.setTextValue(QString());
  return secret;
}

MessageBoxes::CloseAnswer DialogMessageBoxes::AskSaveChanges(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Question, kApplicationTitle, DisplayText(text),
                  QMessageBox::NoButton, parent);
  QPushButton* save = box.addButton(QStringLiteral("&Save"), QMessageBox::AcceptRole);
  const QAbstractButton* discard =
      box.addButton(QStringLiteral("&Discard"), QMessageBox::DestructiveRole);
  QPushButton* cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
  box.setDefaultButton(save);
  // Escape and the title bar act as Cancel, which is also what the final return gives for anything
  // but Save or Discard.
  box.setEscapeButton(cancel);
  box.exec();
  if (box.clickedButton() == save) return CloseAnswer::kSave;
  if (box.clickedButton() == discard) return CloseAnswer::kDiscard;
  return CloseAnswer::kCancel;
}

QString ErrorBoxText(const std::string& what) {
  QString text = QString::fromStdString(what);
  // Adds a full stop when the last byte ranks above '.' in the character code, as letters and
  // digits do: "Disk full" becomes "Disk full.", while "Disk full." and a text ending in ")" stay
  // as they are. The unsigned cast makes the bytes of non-ASCII letters count as high too, and an
  // empty text is left empty.
  if (!what.empty() && static_cast<unsigned char>(what.back()) > '.') text += '.';
  return text;
}

}  // namespace tandemark
