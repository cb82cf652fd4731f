#pragma once

#include <QMessageBox>
#include <QString>
#include <optional>
#include <string>

class QWidget;

namespace tandemark {

// Every message box the window shows goes through here, so tests answer them
// without a real box ever waiting for a click.
class MessageBoxes {
 public:
  // Yes and No to all answer the question for the rest of the run.
  enum class Answer { kYes, kNo, kClosed, kYesToAll, kNoToAll };
  enum class CloseAnswer { kSave, kDiscard, kCancel };

  virtual ~MessageBoxes() = default;

  // "Confirm", question icon, "&Yes", "&No", "Yes to &all" and "No to a&ll";
  // Enter means Yes, Esc No.
  virtual Answer Confirm(QWidget* parent, const QString& text) = 0;
  // "Information", information icon, one "OK" button.
  virtual void Information(QWidget* parent, const QString& text) = 0;
  // Captioned with the application title, one OK button, no icon.
  virtual void Plain(QWidget* parent, const QString& text) = 0;
  // Captioned with the application title, error icon, one OK button.
  virtual void Error(QWidget* parent, const QString& text) = 0;
  // "Unknown host", warning icon, "&Yes" and "&No"; No unless Yes is
  // pressed, so that no key is trusted by Enter or a closed box.
  virtual Answer TrustHost(QWidget* parent, const QString& text) = 0;
  // A password or passphrase typed under `prompt` into a masked field;
  // nothing when cancelled. The caller wipes it once used.
  virtual std::optional<QString> AskSecret(QWidget* parent, const QString& prompt) = 0;
  // Captioned with the application title, question icon, "&Save",
  // "&Discard" and "Cancel"; Esc and a box closed without an answer cancel.
  virtual CloseAnswer AskSaveChanges(QWidget* parent, const QString& text) = 0;
};

// The real boxes, modal over their parent.
class DialogMessageBoxes : public MessageBoxes {
 public:
  Answer Confirm(QWidget* parent, const QString& text) override;
  void Information(QWidget* parent, const QString& text) override;
  void Plain(QWidget* parent, const QString& text) override;
  void Error(QWidget* parent, const QString& text) override;
  Answer TrustHost(QWidget* parent, const QString& text) override;
  std::optional<QString> AskSecret(QWidget* parent, const QString& prompt) override;
  CloseAnswer AskSaveChanges(QWidget* parent, const QString& text) override;
};

// The "Confirm" box. Closing it by its title bar is an answer of its own
// (which the window takes as Yes), unlike Esc.
class ConfirmBox : public QMessageBox {
 public:
  ConfirmBox(QWidget* parent, const QString& text);

  MessageBoxes::Answer answer() const;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QAbstractButton* yes_;
  QAbstractButton* no_;
  QAbstractButton* yes_to_all_;
  QAbstractButton* no_to_all_;
  bool closed_ = false;
};

// The text of the box that shows a handler-ending error: a full stop is added
// when the text ends in a character that sorts after ".".
QString ErrorBoxText(const std::string& what);

}  // namespace tandemark
