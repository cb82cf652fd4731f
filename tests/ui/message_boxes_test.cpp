/*
 * Checks the wording, captions, buttons and answers of the program's message boxes on real Qt
 * widgets, mostly with tables of rows that each become a test. ConfirmBox is also driven directly:
 * shown without blocking, then given a key or a click. The calls of DialogMessageBoxes block until
 * their box is answered, so a zero timer is queued first; it fires in the event loop the box runs,
 * finds the active modal widget, reads it and answers it. ReadAndDismiss does this for message
 * boxes, while the password dialog has a timer of its own.
 */
#include "ui/message_boxes.h"

#include <QAbstractButton>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "engine/sync/messages.h"
#include "ui/form_harness.h"

namespace tandemark::testing {
namespace {

// One error text and how the box shows it. The name becomes part of the test's name, so it must be
// unique and made of letters and digits.
struct ErrorTextRow {
  const char* name;
  const char* what;
  const char* shown;
};

class ErrorBoxTextTest : public ::testing::TestWithParam<ErrorTextRow> {};

// The last character decides: one that sorts after the full stop (0x2E) gets a stop added, while
// the stop itself and anything before it leave the text as it is. An empty text stays empty.
TEST_P(ErrorBoxTextTest, FullStopIsAddedAfterACharacterSortingAfterIt) {
  EXPECT_EQ(ErrorBoxText(GetParam().what).toStdString(), GetParam().shown);
}

// "Slash" (0x2F) and "Dash" (0x2D) are the two neighbours of the full stop and pin the border from
// both sides. "NonAscii" ends in bytes that are negative where char is signed, so comparing raw
// bytes there would wrongly leave out the stop.
INSTANTIATE_TEST_SUITE_P(
    Texts, ErrorBoxTextTest,
    ::testing::Values(ErrorTextRow{"Letter", "Unable to write to /x/tandemark.dat",
                                   "Unable to write to /x/tandemark.dat."},
                      ErrorTextRow{"Slash", "Unable to write to /x/", "Unable to write to /x/."},
                      ErrorTextRow{"Digit", "code 5", "code 5."},
                      ErrorTextRow{"NonAscii", "caf\xc3\xa9", "caf\xc3\xa9."},
                      ErrorTextRow{"ClosingParenthesis", "'[z-a]' is an invalid mask at (5)",
                                   "'[z-a]' is an invalid mask at (5)"},
                      ErrorTextRow{"FullStop", "Done.", "Done."},
                      ErrorTextRow{"Exclamation", "Error creating short name!",
                                   "Error creating short name!"},
                      ErrorTextRow{"Dash", "ends in -", "ends in -"},
                      ErrorTextRow{"Space", "Folder creation failed ", "Folder creation failed "},
                      ErrorTextRow{"Empty", "", ""}),
    [](const ::testing::TestParamInfo<ErrorTextRow>& info) { return info.param.name; });

using ConfirmBoxTest = ::testing::Test;

TEST_F(ConfirmBoxTest, AsksWithYesNoAndTheirForAllUnderConfirm) {
  ConfirmBox box(nullptr, kConfirmQuestion);
  EXPECT_EQ(box.windowTitle(), "Confirm");
  EXPECT_EQ(box.icon(), QMessageBox::Question);
  EXPECT_EQ(box.text(), kConfirmQuestion);
  std::vector<std::string> buttons;
  for (const QAbstractButton* button : box.buttons())
    buttons.push_back(button->text().toStdString());
  // The order of a box's buttons depends on the platform's style, so they are sorted to compare.
  // The ampersand marks the shortcut key and sorts before letters, which puts "&No" and "&Yes"
  // first.
  std::sort(buttons.begin(), buttons.end());
  EXPECT_EQ(buttons, (std::vector<std::string>{"&No", "&Yes", "No to a&ll", "Yes to &all"}));
  // Stops the test here if there is no default button, as the next line would go through a null
  // pointer.
  ASSERT_NE(box.defaultButton(), nullptr);
  EXPECT_EQ(box.defaultButton()->text(), "&Yes");
}

struct AnswerRow {
  const char* name;
  std::function<void(ConfirmBox&)> answer;
  MessageBoxes::Answer expected;
};

// ConfirmBoxTest is already a gtest fixture, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ConfirmAnswerTest : public ConfirmBoxTest, public ::testing::WithParamInterface<AnswerRow> {};

TEST_P(ConfirmAnswerTest, AnswerFollowsTheKeyOrButton) {
  ConfirmBox box(nullptr, kConfirmQuestion);
  // Unlike exec(), show() returns at once, so the answer can be given from the test itself without
  // a timer.
  box.show();
  GetParam().answer(box);
  EXPECT_FALSE(box.isVisible());
  EXPECT_EQ(box.answer(), GetParam().expected);
}

// Matches the whole text, ampersand included, and throws with the text it missed instead of
// returning null.
QAbstractButton* ButtonNamed(const QMessageBox& box, const char* text) {
  for (QAbstractButton* button : box.buttons()) {
    if (button->text() == text) return button;
  }
  throw std::runtime_error(std::string("no button ") + text);
}

// Closing by the title bar is told apart from Escape: the first gives kClosed, the second kNo.
// Enter takes the default button, Yes.
INSTANTIATE_TEST_SUITE_P(
    Answers, ConfirmAnswerTest,
    ::testing::Values(
        AnswerRow{"Enter", [](ConfirmBox& box) { QTest::keyClick(&box, Qt::Key_Return); },
                  MessageBoxes::Answer::kYes},
        AnswerRow{"Escape", [](ConfirmBox& box) { QTest::keyClick(&box, Qt::Key_Escape); },
                  MessageBoxes::Answer::kNo},
        AnswerRow{"YesButton", [](ConfirmBox& box) { ButtonNamed(box, "&Yes")->click(); },
                  MessageBoxes::Answer::kYes},
        AnswerRow{"NoButton", [](ConfirmBox& box) { ButtonNamed(box, "&No")->click(); },
                  MessageBoxes::Answer::kNo},
        AnswerRow{"YesToAllButton",
                  [](ConfirmBox& box) { ButtonNamed(box, "Yes to &all")->click(); },
                  MessageBoxes::Answer::kYesToAll},
        AnswerRow{"NoToAllButton", [](ConfirmBox& box) { ButtonNamed(box, "No to a&ll")->click(); },
                  MessageBoxes::Answer::kNoToAll},
        AnswerRow{"ClosedByTheTitleBar", [](ConfirmBox& box) { box.close(); },
                  MessageBoxes::Answer::kClosed}),
    [](const ::testing::TestParamInfo<AnswerRow>& info) { return info.param.name; });

// What a box showed, copied out while it was open, because the box may be gone once the call that
// opened it returns.
struct ShownBox {
  std::string caption;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  std::string text;
  std::vector<std::string> buttons;
};

// Reads the modal box a call opens and answers it, by default with its
// first button, from the event loop that box runs.
ShownBox ReadAndDismiss(
    const std::function<void()>& open_box,
    const std::function<void(QMessageBox&)>& answer = [](QMessageBox& box) {
      box.buttons().first()->click();
    }) {
  ShownBox shown;
  // Queued before open_box, which does not return until the box is answered. The references it
  // captures are still valid when it fires, as this function is then waiting inside that call.
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    shown.caption = box->windowTitle().toStdString();
    shown.icon = box->icon();
    shown.text = box->text().toStdString();
    for (const QAbstractButton* button : box->buttons()) {
      shown.buttons.push_back(button->text().toStdString());
    }
    // Last, because answering ends the box; everything to be checked has been read by now.
    answer(*box);
  });
  open_box();
  return shown;
}

TEST_F(ConfirmBoxTest, RealBoxesCarryTheirCaptionsIconsAndButtons) {
  DialogMessageBoxes boxes;
  const ShownBox information = ReadAndDismiss([&] { boxes.Information(nullptr, kSkippingFile); });
  EXPECT_EQ(information.caption, "Information");
  EXPECT_EQ(information.icon, QMessageBox::Information);
  EXPECT_EQ(information.text, kSkippingFile);
  EXPECT_EQ(information.buttons, std::vector<std::string>{"OK"});

  const ShownBox plain =
      ReadAndDismiss([&] { boxes.Plain(nullptr, QString(kFolderCreationFailed) + "\r\n/b/docs"); });
  EXPECT_EQ(plain.caption, "Folder Synchronisation");
  EXPECT_EQ(plain.icon, QMessageBox::NoIcon);
  // The CR LF passed in comes out as a plain LF. The space before it belongs to
  // kFolderCreationFailed.
  EXPECT_EQ(plain.text, "Folder creation failed \n/b/docs");
  EXPECT_EQ(plain.buttons, std::vector<std::string>{"OK"});

  const ShownBox error = ReadAndDismiss([&] { boxes.Error(nullptr, "Unable to write to /x."); });
  EXPECT_EQ(error.caption, "Folder Synchronisation");
  EXPECT_EQ(error.icon, QMessageBox::Critical);
  EXPECT_EQ(error.text, "Unable to write to /x.");
  EXPECT_EQ(error.buttons, std::vector<std::string>{"OK"});
}

TEST_F(ConfirmBoxTest, RealConfirmBoxClosedByTheTitleBarAnswersClosed) {
  DialogMessageBoxes boxes;
  // Starts as an answer the test does not expect, so kClosed can only have come from the call.
  MessageBoxes::Answer answer = MessageBoxes::Answer::kNo;
  QTimer::singleShot(0, [] {
    if (QWidget* box = QApplication::activeModalWidget()) box->close();
  });
  answer = boxes.Confirm(nullptr, kConfirmQuestion);
  EXPECT_EQ(answer, MessageBoxes::Answer::kClosed);
}

// The action takes a plain QMessageBox because DialogMessageBoxes creates the box itself and the
// test finds it only as the active modal widget.
struct HostAnswerRow {
  const char* name;
  std::function<void(QMessageBox&)> answer;
  MessageBoxes::Answer expected;
};

class UnknownHostBoxTest : public ::testing::TestWithParam<HostAnswerRow> {};

TEST_P(UnknownHostBoxTest, TrustsOnYesAlone) {
  DialogMessageBoxes boxes;
  // No row expects kClosed, so an answer that was never set would fail.
  MessageBoxes::Answer answer = MessageBoxes::Answer::kClosed;
  const ShownBox shown = ReadAndDismiss(
      [&] { answer = boxes.TrustHost(nullptr, "Host fixture is not known.\r\nTrust it?"); },
      GetParam().answer);
  EXPECT_EQ(shown.caption, "Unknown host");
  EXPECT_EQ(shown.icon, QMessageBox::Warning);
  EXPECT_EQ(shown.text, "Host fixture is not known.\nTrust it?");
  EXPECT_EQ(shown.buttons, (std::vector<std::string>{"&Yes", "&No"}));
  EXPECT_EQ(answer, GetParam().expected);
}

// The cautious counterpart to the Confirm box: Enter gives No here, and closing by the title bar
// counts as No too, not as kClosed.
INSTANTIATE_TEST_SUITE_P(
    Answers, UnknownHostBoxTest,
    ::testing::Values(
        HostAnswerRow{"YesButton", [](QMessageBox& box) { ButtonNamed(box, "&Yes")->click(); },
                      MessageBoxes::Answer::kYes},
        HostAnswerRow{"NoButton", [](QMessageBox& box) { ButtonNamed(box, "&No")->click(); },
                      MessageBoxes::Answer::kNo},
        HostAnswerRow{"Enter", [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); },
                      MessageBoxes::Answer::kNo},
        HostAnswerRow{"Escape", [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); },
                      MessageBoxes::Answer::kNo},
        HostAnswerRow{"ClosedByTheTitleBar", [](QMessageBox& box) { box.close(); },
                      MessageBoxes::Answer::kNo}),
    [](const ::testing::TestParamInfo<HostAnswerRow>& info) { return info.param.name; });

struct SaveAnswerRow {
  const char* name;
  std::function<void(QMessageBox&)> answer;
  MessageBoxes::CloseAnswer expected;
};

class SaveChangesBoxTest : public ::testing::TestWithParam<SaveAnswerRow> {};

TEST_P(SaveChangesBoxTest, SavesOnSaveAndCancelsUnlessDiscarded) {
  DialogMessageBoxes boxes;
  MessageBoxes::CloseAnswer answer = MessageBoxes::CloseAnswer::kDiscard;
  // Not const, unlike in the other tests, because its buttons are sorted below before they are
  // compared.
  ShownBox shown = ReadAndDismiss([&] { answer = boxes.AskSaveChanges(nullptr, "Save them?"); },
                                  GetParam().answer);
  EXPECT_EQ(shown.caption, "Folder Synchronisation");
  EXPECT_EQ(shown.icon, QMessageBox::Question);
  EXPECT_EQ(shown.text, "Save them?");
  std::sort(shown.buttons.begin(), shown.buttons.end());
  EXPECT_EQ(shown.buttons, (std::vector<std::string>{"&Discard", "&Save", "Cancel"}));
  EXPECT_EQ(answer, GetParam().expected);
}

// Enter saves. Escape and the title bar both cancel, so changes are discarded only when that
// button is pressed.
INSTANTIATE_TEST_SUITE_P(
    Answers, SaveChangesBoxTest,
    ::testing::Values(
        SaveAnswerRow{"SaveButton", [](QMessageBox& box) { ButtonNamed(box, "&Save")->click(); },
                      MessageBoxes::CloseAnswer::kSave},
        SaveAnswerRow{"DiscardButton",
                      [](QMessageBox& box) { ButtonNamed(box, "&Discard")->click(); },
                      MessageBoxes::CloseAnswer::kDiscard},
        SaveAnswerRow{"Enter", [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); },
                      MessageBoxes::CloseAnswer::kSave},
        SaveAnswerRow{"Escape", [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); },
                      MessageBoxes::CloseAnswer::kCancel},
        SaveAnswerRow{"ClosedByTheTitleBar", [](QMessageBox& box) { box.close(); },
                      MessageBoxes::CloseAnswer::kCancel}),
    [](const ::testing::TestParamInfo<SaveAnswerRow>& info) { return info.param.name; });

// The key that ends the dialog and what the call then returns; nullopt stands for a cancelled
// dialog, which is not the same as an empty secret.
struct SecretRow {
  const char* name;
  Qt::Key key;
  std::optional<std::string> secret;
};

class SecretBoxTest : public ::testing::TestWithParam<SecretRow> {};

TEST_P(SecretBoxTest, IsTypedMaskedUnderThePrompt) {
  DialogMessageBoxes boxes;
  std::string caption;
  std::string label;
  // Starts as Normal, so the check for Password below passes only if the mode was read from the
  // field.
  QLineEdit::EchoMode echo = QLineEdit::Normal;
  // ReadAndDismiss looks for a QMessageBox and would pass over this QInputDialog, so the test
  // queues its own timer.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    caption = dialog->windowTitle().toStdString();
    label = dialog->labelText().toStdString();
    auto* field = dialog->findChild<QLineEdit*>();
    echo = field->echoMode();
    // Typed in both rows, so the Escape row shows that text already entered is dropped on
    // cancelling.
    QTest::keyClicks(field, "s3cret");
    QTest::keyClick(field, GetParam().key);
  });
  const std::optional<QString> typed = boxes.AskSecret(nullptr, "Password for anna@fixture:");
  EXPECT_EQ(caption, "Log in");
  EXPECT_EQ(label, "Password for anna@fixture:");
  EXPECT_EQ(echo, QLineEdit::Password);
  // Converts only a secret that is there, so that a cancelled dialog still compares as nullopt.
  EXPECT_EQ(typed ? std::optional(typed->toStdString()) : std::nullopt, GetParam().secret);
}

INSTANTIATE_TEST_SUITE_P(Keys, SecretBoxTest,
                         ::testing::Values(SecretRow{"Enter", Qt::Key_Return, "s3cret"},
                                           SecretRow{"Escape", Qt::Key_Escape, std::nullopt}),
                         [](const ::testing::TestParamInfo<SecretRow>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace tandemark::testing
