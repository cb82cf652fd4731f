/*
 * Checks the field in which a root folder is typed, chosen in a dialog, dropped or completed. Most
 * tests put a function in place of the dialog, which notes the folder it was asked to start at and
 * returns a prepared answer, so that Browse finishes at once. Around that they follow one path:
 * the start folder is worked out from the text, afterDialog reports a folder, and only then does
 * the text change, if at all. One test drives the real FolderDialog, and the last waits for Qt's
 * folder model to load before it reads the suggestions.
 */
#include "ui/folder_field.h"

#include <QCompleter>
#include <QDialogButtonBox>
#include <QDir>
#include <QDropEvent>
#include <QFileSystemModel>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include "ui/folder_dialog.h"
#include "ui/form_harness.h"

namespace tandemark::testing {
namespace {

class FolderFieldTest : public ::testing::Test {
 protected:
  FolderFieldTest() {
    tree.MakeFolder("docs");
    tree.MakeFolder("data");
    // Begins like "docs" but is a file, so the suggestions must leave it out.
    tree.WriteFile("dossier.txt", "a file");
    tree.WriteFile("docs/report.txt", "a file");
    // Stands in for the dialog: it records where the dialog would open and gives back whatever the
    // test has put in `answer`.
    field.setChooseFolder([this](QWidget*, const QString& start) -> std::optional<QString> {
      starts.push_back(start.toStdString());
      return answer;
    });
  }

  QString Path(const char* relative) const { return QString::fromStdString(tree.Path(relative)); }

  TempTree tree;
  FolderField field;
  // Empty stands for Cancel, which is how every test begins; a path stands for OK.
  std::optional<QString> answer;
  std::vector<std::string> starts;
};

TEST_F(FolderFieldTest, DialogStartsAtTheFieldsFolderOrTheNearestAboveThenTheLastChosenThenHome) {
  struct Row {
    const char* name;
    QString text;
    std::string start;
  };
  // A path that does not exist is shortened until a folder is found: "docs/new/deeper" loses two
  // parts and gives docs. A file gives the folder it lies in.
  const Row rows[] = {
      {"nothing typed", "", QDir::homePath().toStdString()},
      {"a folder", Path("docs"), tree.Path("docs")},
      {"a folder yet to be made", Path("docs/new/deeper"), tree.Path("docs")},
      {"a file", Path("docs/report.txt"), tree.Path("docs")},
  };
  for (const Row& row : rows) {
    field.setText(row.text);
    field.Browse();
    EXPECT_EQ(starts.back(), row.start) << row.name;
  }

  // A chosen folder is remembered, so the emptied field now starts the dialog at data, where the
  // first row above started at home.
  answer = Path("data");
  field.Browse();
  field.setText("");
  field.Browse();
  EXPECT_EQ(starts.back(), tree.Path("data"));
}

TEST_F(FolderFieldTest, ADialogThatAcceptsMissingFoldersTakesATypedOneAsTyped) {
  FolderDialog dialog(nullptr, Path("docs"), /*accepts_missing=*/true);
  dialog.show();
  // "fileNameEdit" and "buttonBox" are the object names Qt gives these parts inside its own file
  // dialog.
  auto* name_field = Find<QLineEdit>(dialog, "fileNameEdit");
  QTest::keyClicks(name_field, "new");
  // The button must be usable although docs has no folder "new".
  EXPECT_TRUE(
      Find<QDialogButtonBox>(dialog, "buttonBox")->button(QDialogButtonBox::Open)->isEnabled());

  QTest::keyClick(name_field, Qt::Key_Return);

  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.chosen().toStdString(), tree.Path("docs/new"));
  // Accepting a missing folder only returns its path; the dialog does not create it.
  EXPECT_FALSE(tree.Exists("docs/new"));
}

// Uses the whole window, because it is the window that sets this choice on its two fields.
TEST_F(FormTest, OnlyRootBsDialogAcceptsAFolderThatDoesNotExistYet) {
  Open();
  EXPECT_FALSE(Get<FolderField>("sourcefolder")->acceptsMissingFolder());
  EXPECT_TRUE(Get<FolderField>("destfolder")->acceptsMissingFolder());
}

TEST_F(FolderFieldTest, OkReportsTheChosenFolderBeforeTheTextChanges) {
  field.setText(Path("docs"));
  std::vector<std::pair<std::string, std::string>> reports;  // name, text at that moment
  // The function runs inside Browse while the signal is sent, so it reads the text as it was
  // before the change.
  QObject::connect(&field, &FolderField::afterDialog, [&](const QString& name) {
    reports.emplace_back(name.toStdString(), field.text().toStdString());
  });
  answer = Path("data");
  field.Browse();
  EXPECT_EQ(
      reports,
      (std::vector<std::pair<std::string, std::string>>{{tree.Path("data"), tree.Path("docs")}}));
  EXPECT_EQ(field.text().toStdString(), tree.Path("data"));
}

TEST_F(FolderFieldTest, CancelReportsTheStartFolderAndKeepsTheText) {
  field.setText(Path("docs"));
  std::vector<std::string> reports;
  QObject::connect(&field, &FolderField::afterDialog,
                   [&](const QString& name) { reports.push_back(name.toStdString()); });
  // `answer` is still empty, so this is a Cancel, and the report names the start folder instead of
  // a chosen one.
  field.Browse();
  EXPECT_EQ(reports, std::vector<std::string>{tree.Path("docs")});
  EXPECT_EQ(field.text().toStdString(), tree.Path("docs"));
}

// The dialog shows local folders alone; Cancel reports a remote root in the
// field, so that the window can list it.
TEST_F(FolderFieldTest, RemoteRootOpensTheDialogLocallyAndCancelReportsIt) {
  const QString remote = QStringLiteral("sftp://anna@host/srv/data");
  std::vector<std::string> reports;
  QObject::connect(&field, &FolderField::afterDialog,
                   [&](const QString& name) { reports.push_back(name.toStdString()); });
  field.setText(remote);
  field.Browse();
  answer = Path("docs");
  field.Browse();
  field.setText(remote);
  // Back to Cancel, so that the last report can only come from the text in the field.
  answer = std::nullopt;
  field.Browse();
  const std::string home = QDir::homePath().toStdString();
  // A remote text gives no local start. The first two dialogs open at home since nothing has been
  // chosen yet, the third at docs, chosen in the second.
  EXPECT_EQ(starts, (std::vector<std::string>{home, home, tree.Path("docs")}));
  EXPECT_EQ(reports, (std::vector<std::string>{remote.toStdString(), tree.Path("docs"),
                                               remote.toStdString()}));
  EXPECT_EQ(field.text(), remote);
}

TEST_F(FolderFieldTest, AltDownAndTheButtonOpenTheDialog) {
  // Down without Alt must stay free for its usual use and open nothing.
  QTest::keyClick(field.lineEdit(), Qt::Key_Down);
  EXPECT_TRUE(starts.empty());
  QTest::keyClick(field.lineEdit(), Qt::Key_Down, Qt::AltModifier);
  EXPECT_EQ(starts.size(), 1u);
  field.browseButton()->click();
  EXPECT_EQ(starts.size(), 2u);
}

struct DropRow {
  const char* name;
  const char* dropped;
  // The folder expected in the field, relative to the tree; for a dropped file it is the one
  // holding the file.
  const char* text;
};

class DropTest : public FolderFieldTest, public ::testing::WithParamInterface<DropRow> {};

TEST_P(DropTest, DroppedFileOrFolderSetsTheText) {
  field.setText(QStringLiteral("before"));
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(Path(GetParam().dropped))});
  // The events are sent by hand in the order of a real drag, where a drop follows only once the
  // field has accepted the enter event.
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(field.lineEdit(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(field.lineEdit(), &drop);
  EXPECT_EQ(field.text().toStdString(), tree.Path(GetParam().text));
  // A drop sets the text directly, without a dialog.
  EXPECT_TRUE(starts.empty());
}

INSTANTIATE_TEST_SUITE_P(Drops, DropTest,
                         ::testing::Values(DropRow{"Folder", "docs", "docs"},
                                           DropRow{"File", "docs/report.txt", "docs"}),
                         [](const ::testing::TestParamInfo<DropRow>& info) {
                           return info.param.name;
                         });

TEST_F(FolderFieldTest, SuggestionsWhileTypingAreFoldersOnly) {
  QCompleter* completer = field.lineEdit()->completer();
  ASSERT_NE(completer, nullptr);
  QFileSystemModel* model = field.folderModel();
  // Listens before the first request, so that the signal cannot be missed.
  QSignalSpy loaded(model, &QFileSystemModel::directoryLoaded);
  model->index(QString::fromStdString(tree.root()));
  completer->setCompletionPrefix(QString::fromStdString(tree.root() + "/do"));
  // Folders are loaded in the background and others may be reported first, so the wait goes on
  // until the tree's own root is among them.
  while (!loaded.contains(QVariantList{QString::fromStdString(tree.root())})) {
    ASSERT_TRUE(loaded.wait());
  }
  // A different prefix makes the completer match again, now against the loaded folder.
  completer->setCompletionPrefix(QString::fromStdString(tree.root() + "/d"));
  std::vector<std::string> suggestions;
  // setCurrentRow returns false past the last suggestion, which ends the loop.
  for (int row = 0; completer->setCurrentRow(row); ++row) {
    suggestions.push_back(completer->currentCompletion().toStdString());
  }
  // The order of the suggestions is not what is tested here.
  std::sort(suggestions.begin(), suggestions.end());
  EXPECT_EQ(suggestions, (std::vector<std::string>{tree.Path("data"), tree.Path("docs")}));
}

}  // namespace
}  // namespace tandemark::testing
