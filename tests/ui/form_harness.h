#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QWidget>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/fs/fs.h"
#include "engine/sync/clock.h"
#include "engine/sync/messages.h"
#include "engine/sync/run_options.h"
#include "engine/sync/sync_run.h"
#include "settings/app_files.h"
#include "support/temp_tree.h"
#include "ui/desktop.h"
#include "ui/folder1.h"
#include "ui/folder_field.h"
#include "ui/message_boxes.h"

namespace tandemark::testing {

// One application object for the whole test program, gone again before the
// program's static objects are.
class QtApplicationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "tandemark_ui_test";
    static char* argv[] = {name, nullptr};
    application_ = std::make_unique<QApplication>(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(kApplicationTitle));
  }
  void TearDown() override { application_.reset(); }

 private:
  std::unique_ptr<QApplication> application_;
};

inline ::testing::Environment* const kQtApplication =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

// The control of the given type and object name; a test that asks for one
// that is missing fails with the name it missed.
template <typename Control>
Control* Find(const QObject& parent, const char* name) {
  auto* control = parent.findChild<Control*>(QString::fromLatin1(name));
  if (control == nullptr) {
    throw std::runtime_error(std::string("no control named \"") + name + "\" of type " +
                             Control::staticMetaObject.className());
  }
  return control;
}

// The lines of a list box, in order.
inline std::vector<std::string> Lines(const QListWidget& list) {
  std::vector<std::string> lines;
  for (int row = 0; row < list.count(); ++row)
    lines.push_back(list.item(row)->text().toStdString());
  return lines;
}

// The entries of a check list with their ticks, in order.
inline std::vector<FolderEntry> Entries(const QListWidget& list) {
  std::vector<FolderEntry> entries;
  for (int row = 0; row < list.count(); ++row) {
    const QListWidgetItem* item = list.item(row);
    entries.push_back({item->text().toStdString(), item->checkState() == Qt::Checked});
  }
  return entries;
}

// Answers every box as told and records what each one said.
// The engine's status line of a run that looked at `viewed` files and
// acted on `actions`.
inline std::string StatusOf(TimePoint time, int32_t viewed, int32_t actions,
                            const std::string& label = "Last sync") {
  RunTally tally;
  tally.files_viewed = viewed;
  tally.actions = actions;
  return StatusLine(time, tally, label);
}

class FakeMessageBoxes : public MessageBoxes {
 public:
  struct Shown {
    // "Confirm", "Information", "Plain", "Error", "TrustHost", "AskSecret" or
    // "SaveChanges"
    std::string kind;
    std::string text;
    bool operator==(const Shown&) const = default;
    friend void PrintTo(const Shown& shown, std::ostream* os) {
      *os << shown.kind << ": \"" << shown.text << "\"";
    }
  };

  std::vector<Shown> shown;
  // Answers for the "Confirm" boxes in turn; Yes once they run out.
  std::deque<Answer> answers;
  // Answers for the "Unknown host" boxes in turn; No once they run out.
  std::deque<Answer> host_answers;
  // What is typed into the secret boxes in turn; cancelled once they run out.
  std::deque<std::string> secrets;
  // Answers to "save the changes?" on close in turn; Discard once they run
  // out.
  std::deque<CloseAnswer> close_answers;
  // Runs while a box is open, as an event would that the box lets through.
  std::function<void()> while_open;

  Answer Confirm(QWidget*, const QString& text) override {
    Record("Confirm", text);
    if (answers.empty()) return Answer::kYes;
    const Answer answer = answers.front();
    answers.pop_front();
    return answer;
  }
  void Information(QWidget*, const QString& text) override { Record("Information", text); }
  void Plain(QWidget*, const QString& text) override { Record("Plain", text); }
  void Error(QWidget*, const QString& text) override { Record("Error", text); }
  Answer TrustHost(QWidget*, const QString& text) override {
    Record("TrustHost", text);
    if (host_answers.empty()) return Answer::kNo;
    const Answer answer = host_answers.front();
    host_answers.pop_front();
    return answer;
  }
  CloseAnswer AskSaveChanges(QWidget*, const QString& text) override {
    Record("SaveChanges", text);
    if (close_answers.empty()) return CloseAnswer::kDiscard;
    const CloseAnswer answer = close_answers.front();
    close_answers.pop_front();
    return answer;
  }
  std::optional<QString> AskSecret(QWidget*, const QString& prompt) override {
    Record("AskSecret", prompt);
    if (secrets.empty()) return std::nullopt;
    const QString secret = QString::fromStdString(secrets.front());
    secrets.pop_front();
    return secret;
  }

 private:
  void Record(const char* kind, const QString& text) {
    shown.push_back({kind, text.toStdString()});
    if (while_open) while_open();
  }
};

class RecordingDesktop : public Desktop {
 public:
  std::vector<std::string> opened;
  // Whether the desktop has a program to hand each path to.
  bool has_handler = true;
  bool Open(const std::string& path) override {
    opened.push_back(path);
    return has_handler;
  }
};

// A window over a settings file, a log and two roots "a" and "b" in a fresh
// temporary tree.
class FormTest : public ::testing::Test {
 protected:
  FormTest() {
    tree.MakeFolder("app");
    tree.MakeFolder("a");
    tree.MakeFolder("b");
    files.settings_file = tree.Path("app/tandemark.dat");
    files.log_file = tree.Path("app/tandemark.log");
    files.default_saved_files = tree.Path("app/Saved_files/");
  }

  ~FormTest() override {
    if (form) form->hide();
  }

  // Creates the window, which runs its start-up.
  TForm1& Open() {
    FormServices services;
    services.messages = &messages;
    services.desktop = &desktop;
    services.keyboard_modifiers = [this] { return modifiers; };
    services.now = [this] { return now; };
    services.transfer = transfer;
    form = std::make_unique<TForm1>(files, std::move(services));
    return *form;
  }

  // A control of the open window, by object name.
  template <typename Control>
  Control* Get(const char* name) const {
    return Find<Control>(*form, name);
  }
  void Click(const char* name) const { Get<QAbstractButton>(name)->click(); }
  // Lets the window's event loop run until its run has ended.
  void Settle() const {
    ASSERT_TRUE(QTest::qWaitFor([this] { return !form->Working(); }, 60'000))
        << "the run did not end";
  }
  // "Sync now", and the run it starts carried out.
  void SyncNow() const {
    Click("Button1");
    Settle();
  }
  void SetText(const char* field, const std::string& text) const;
  // The status line as a whole, however the panel breaks it to fit: its
  // tooltip without the last line, which explains the figures.
  std::string WholeStatus() const {
    const QString tip = Get<QWidget>("Panel1")->toolTip();
    return tip.left(tip.lastIndexOf('\n')).toStdString();
  }
  void SetChecked(const char* name, bool checked) const {
    Get<QAbstractButton>(name)->setChecked(checked);
  }
  // Root A and root B given, the subfolder list filled from root A through
  // its dialog, and every entry ticked.
  void ChooseRootsAndTickAll() const;

  std::string A() const { return tree.Path("a"); }
  std::string B() const { return tree.Path("b"); }

  // The settings file with its lines joined by CR LF.
  void WriteSettings(const std::vector<std::string>& lines) const {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    tree.WriteFile("app/tandemark.dat", text);
  }
  std::string Settings() const { return tree.ReadFile("app/tandemark.dat"); }

  TempTree tree;
  AppFiles files;
  FakeMessageBoxes messages;
  RecordingDesktop desktop;
  Qt::KeyboardModifiers modifiers = Qt::NoModifier;
  TimePoint now = std::chrono::sys_days{std::chrono::January / 5 / 2024} + std::chrono::hours(8) +
                  std::chrono::minutes(7) + std::chrono::seconds(12);
  // The copy seam of the window's runs; none: the engine's own.
  fs::TransferFn transfer;
  std::unique_ptr<TForm1> form;
};

inline void FormTest::SetText(const char* field, const std::string& text) const {
  QObject* control = Find<QObject>(*form, field);
  if (auto* folder = qobject_cast<FolderField*>(control)) {
    folder->setText(QString::fromStdString(text));
  } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
    edit->setText(QString::fromStdString(text));
  } else if (auto* box = qobject_cast<QComboBox*>(control)) {
    box->setEditText(QString::fromStdString(text));
  } else {
    throw std::runtime_error(std::string("\"") + field + "\" takes no text");
  }
}

inline void FormTest::ChooseRootsAndTickAll() const {
  auto* root_a = Get<FolderField>("sourcefolder");
  root_a->setChooseFolder([this](QWidget*, const QString&) { return QString::fromStdString(A()); });
  root_a->Browse();
  Settle();
  SetText("destfolder", B());
  auto* list = Get<QListWidget>("FolderList");
  for (int row = 0; row < list->count(); ++row) list->item(row)->setCheckState(Qt::Checked);
}

}  // namespace tandemark::testing
