/*
 * Checks the list of folders below root A: when it is filled, what it holds, what a double click
 * opens and how keys set many ticks. The list follows the folder dialog and not the typed text, so
 * tests that need another listing replace the dialog's function and call Browse. Filling ends only
 * after Settle, and it leaves every entry without a tick. Tests about kept ticks or opened folders
 * therefore start from ChooseRootsAndTickAll. Opened folders are recorded by a fake desktop, and a
 * fake keyboard state stands for a held Shift key.
 */
#include <QAction>
#include <QTest>

#include "ui/form_harness.h"

namespace tandemark::testing {
namespace {

using FolderListTest = FormTest;

// Makes the entry with this exact text the current one. A missing entry throws, so a test fails
// there instead of going on with some other row.
void Select(QListWidget& list, const std::string& name) {
  for (int row = 0; row < list.count(); ++row) {
    if (list.item(row)->text().toStdString() == name) {
      list.setCurrentRow(row);
      return;
    }
  }
  throw std::runtime_error("no entry " + name);
}

TEST_F(FolderListTest, DialogFillsTheListSortedWithNoTicks) {
  // Names that differ only in case, nested folders and one with a leading dot, made in no sorted
  // order.
  for (const char* folder : {"b", "A", "a", "C/x", ".config/x", "docs/2009"}) {
    tree.MakeFolder(std::string("a/") + folder);
  }
  tree.WriteFile("a/file.txt", "a file is no entry");
  Open();
  auto* root_a = Get<FolderField>("sourcefolder");
  root_a->setChooseFolder([this](QWidget*, const QString&) { return QString::fromStdString(A()); });
  root_a->Browse();
  Settle();
  // The order ignores case, which puts "/b" before "/C"; of two names equal but for case, "/A"
  // comes first. Neither the file nor ".config" with the folder below it is listed.
  EXPECT_EQ(Entries(*Get<QListWidget>("FolderList")),
            (std::vector<FolderEntry>{{"/", false},
                                      {"/A", false},
                                      {"/a", false},
                                      {"/b", false},
                                      {"/C", false},
                                      {"/C/x", false},
                                      {"/docs", false},
                                      {"/docs/2009", false}}));
  EXPECT_EQ(root_a->text().toStdString(), A());
}

TEST_F(FolderListTest, CancelledDialogRefillsFromTheFolderItStartedAt) {
  tree.MakeFolder("a/docs");
  tree.MakeFolder("b/other");
  Open();
  // Everything is ticked first, so the missing ticks below prove that Cancel really filled the
  // list again.
  ChooseRootsAndTickAll();
  auto* root_a = Get<FolderField>("sourcefolder");
  root_a->setChooseFolder([](QWidget*, const QString&) { return std::nullopt; });
  root_a->Browse();
  Settle();
  EXPECT_EQ(Entries(*Get<QListWidget>("FolderList")),
            (std::vector<FolderEntry>{{"/", false}, {"/docs", false}}));
  EXPECT_EQ(root_a->text().toStdString(), A());
}

TEST_F(FolderListTest, ListIsFilledBeforeTheFieldShowsTheChosenFolder) {
  tree.MakeFolder("b/other");
  Open();
  auto* root_a = Get<FolderField>("sourcefolder");
  root_a->setText(QString::fromStdString(A()));
  QString text_while_filling;
  // The signal comes before the field changes: its text is still root A while the list is being
  // filled from root B.
  QObject::connect(root_a, &FolderField::afterDialog, [&] { text_while_filling = root_a->text(); });
  root_a->setChooseFolder([this](QWidget*, const QString&) { return QString::fromStdString(B()); });
  root_a->Browse();
  Settle();
  EXPECT_EQ(text_while_filling.toStdString(), A());
  EXPECT_EQ(root_a->text().toStdString(), B());
  EXPECT_EQ(Entries(*Get<QListWidget>("FolderList")),
            (std::vector<FolderEntry>{{"/", false}, {"/other", false}}));
}

TEST_F(FolderListTest, TypingOrChoosingRootBLeavesTheListAlone) {
  tree.MakeFolder("a/docs");
  Open();
  ChooseRootsAndTickAll();
  auto* root_b = Get<FolderField>("destfolder");
  root_b->setChooseFolder([this](QWidget*, const QString&) { return QString::fromStdString(A()); });
  root_b->Browse();
  // Typing another root A does not refill the list either. Its ticks would otherwise be lost with
  // every letter.
  SetText("sourcefolder", B());
  EXPECT_EQ(Entries(*Get<QListWidget>("FolderList")),
            (std::vector<FolderEntry>{{"/", true}, {"/docs", true}}));
}

TEST_F(FolderListTest, ExclHiddenFilesRefillsWithoutHiddenFoldersAndClearsTicks) {
  tree.MakeFolder("a/docs");
  tree.MakeFolder("a/secret/inner");
  // Names "secret" as hidden, which also takes the folder inside it out of the list once hidden
  // files are excluded.
  tree.WriteFile("a/.hidden", "secret\n");
  Open();
  ChooseRootsAndTickAll();
  // "/", "/docs", "/secret" and "/secret/inner", all ticked before the box is clicked.
  ASSERT_EQ(Get<QListWidget>("FolderList")->count(), 4);

  Get<QAbstractButton>("_Hidden")->click();
  Settle();
  EXPECT_EQ(Entries(*Get<QListWidget>("FolderList")),
            (std::vector<FolderEntry>{{"/", false}, {"/docs", false}}));

  // The hidden folders come back, but the ticks do not: each refill starts without any.
  Get<QAbstractButton>("_Hidden")->click();
  Settle();
  EXPECT_EQ(Entries(*Get<QListWidget>("FolderList")),
            (std::vector<FolderEntry>{
                {"/", false}, {"/docs", false}, {"/secret", false}, {"/secret/inner", false}}));
}

TEST_F(FolderListTest, MissingRootGivesTheRootEntryAlone) {
  Open();
  auto* root_a = Get<FolderField>("sourcefolder");
  // The chosen folder does not exist. The list still gets its "/" entry and no error stops the
  // filling.
  root_a->setChooseFolder(
      [this](QWidget*, const QString&) { return QString::fromStdString(tree.Path("none")); });
  root_a->Browse();
  Settle();
  EXPECT_EQ(Entries(*Get<QListWidget>("FolderList")), (std::vector<FolderEntry>{{"/", false}}));
}

// One row names the entry clicked, whether Shift is held, how root A is typed and which folder
// must open.
struct ExploreRow {
  const char* name;
  bool shift;
  const char* entry;
  bool root_a_with_slash;
  const char* opened;  // relative to the tree; empty for nothing
};

class ExploreTest : public FormTest, public ::testing::WithParamInterface<ExploreRow> {};

TEST_P(ExploreTest, DoubleClickOpensTheFolderOfRootAOrWithShiftRootB) {
  const ExploreRow& row = GetParam();
  tree.MakeFolder("a/docs");
  tree.MakeFolder("a/only_a");
  tree.MakeFolder("b/docs");
  Open();
  ChooseRootsAndTickAll();
  // Changing the text leaves the list as it is, so the entries stay valid and only the root's
  // spelling differs.
  if (row.root_a_with_slash) SetText("sourcefolder", A() + "/");
  modifiers = row.shift ? Qt::ShiftModifier : Qt::NoModifier;
  Select(*Get<QListWidget>("FolderList"), row.entry);

  form->FolderListDblClick();

  std::vector<std::string> expected;
  // An empty path in the row leaves the expectation empty: nothing may be opened.
  if (*row.opened != '\0') expected.push_back(tree.Path(row.opened));
  EXPECT_EQ(desktop.opened, expected);
}

// The entry is added to the root as it stands: "/" gives "a/", and a root typed with a slash at
// its end gives "a//docs". With Shift, "/only_a" opens nothing because root B has no such folder.
INSTANTIATE_TEST_SUITE_P(
    Entries, ExploreTest,
    ::testing::Values(ExploreRow{"RootA", false, "/docs", false, "a/docs"},
                      ExploreRow{"RootItself", false, "/", false, "a/"},
                      ExploreRow{"ShiftGivesRootB", true, "/docs", false, "b/docs"},
                      ExploreRow{"ShiftWhereRootBLacksIt", true, "/only_a", false, ""},
                      ExploreRow{"RootAAsTyped", false, "/docs", true, "a//docs"}),
    [](const ::testing::TestParamInfo<ExploreRow>& info) { return info.param.name; });

TEST_F(FolderListTest, DoubleClickWithNothingSelectedOpensNothing) {
  tree.MakeFolder("a/docs");
  Open();
  ChooseRootsAndTickAll();
  Get<QListWidget>("FolderList")->clearSelection();
  form->FolderListDblClick();
  EXPECT_TRUE(desktop.opened.empty());
}

TEST_F(FolderListTest, MouseDoubleClickOnAnEntryExploresIt) {
  tree.MakeFolder("a/docs");
  Open();
  ChooseRootsAndTickAll();
  // The window has to be shown for the entries to have places that a mouse click can hit.
  form->show();
  auto* list = Get<QListWidget>("FolderList");
  // To the right of the middle of "/docs", away from the check box at the start of the entry.
  const QPoint at = list->visualItemRect(list->item(1)).center() + QPoint(20, 0);
  // A real double click begins with a single one. The list of opened folders below holds one path,
  // so the single click opened nothing.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
  EXPECT_EQ(desktop.opened, std::vector<std::string>{tree.Path("a/docs")});
}

}  // namespace
}  // namespace tandemark::testing

namespace tandemark::testing {
namespace {

// Many ticks at once, by the keys the list's context menu names.
TEST_F(FolderListTest, KeysTickEveryEntryNoneOrAFolderWithEveryFolderBelowIt) {
  // "docs2" begins with the letters of "docs" without being below it, which catches a comparison
  // that leaves out the slash.
  for (const char* folder : {"docs/2009", "docs2", "zeta"})
    tree.MakeFolder(std::string("a/") + folder);
  struct Row {
    const char* name;
    std::vector<bool> before;  // "/", "/docs", "/docs/2009", "/docs2", "/zeta"
    const char* current;
    QKeyCombination keys;
    std::vector<bool> after;
  };
  // Each row starts from ticks that differ from the result, so a key that does nothing fails. In
  // the third row "/docs" takes "/docs/2009" with it, "/docs2" stays off and "/zeta" keeps its
  // tick.
  const Row rows[] = {
      {"tick all",
       {false, false, true, false, false},
       "/",
       Qt::CTRL | Qt::Key_T,
       {true, true, true, true, true}},
      {"untick all",
       {true, false, true, true, true},
       "/",
       Qt::CTRL | Qt::SHIFT | Qt::Key_T,
       {false, false, false, false, false}},
      {"a folder and below",
       {false, false, false, false, true},
       "/docs",
       Qt::CTRL | Qt::Key_Space,
       {false, true, true, false, true}},
      {"the root and below",
       {false, false, false, false, false},
       "/",
       Qt::CTRL | Qt::Key_Space,
       {true, true, true, true, true}},
  };
  Open();
  ChooseRootsAndTickAll();
  form->show();
  // Shortcuts reach the list only in an active window with the focus on the list, so both are
  // arranged before any key is sent.
  QApplication::setActiveWindow(form.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  auto* list = Get<QListWidget>("FolderList");
  list->setFocus(Qt::OtherFocusReason);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (int entry = 0; entry < list->count(); ++entry) {
      // Every tick is set anew, so no row depends on the one before.
      list->item(entry)->setCheckState(row.before[entry] ? Qt::Checked : Qt::Unchecked);
    }
    Select(*list, row.current);

    QTest::keyClick(list, row.keys.key(), row.keys.keyboardModifiers());

    std::vector<bool> after;
    for (const FolderEntry& entry : Entries(*list)) after.push_back(entry.ticked);
    EXPECT_EQ(after, row.after);
    // The keys change ticks only; the current entry stays where it was.
    EXPECT_EQ(list->currentItem()->text().toStdString(), row.current);
  }
}

TEST_F(FolderListTest, TheContextMenuOffersTheThreeWaysToTick) {
  Open();
  const auto* list = Get<QListWidget>("FolderList");
  // With this policy Qt builds the context menu from the widget's own actions, so reading those
  // actions below is reading the menu.
  EXPECT_EQ(list->contextMenuPolicy(), Qt::ActionsContextMenu);
  std::vector<std::string> texts;
  for (const QAction* action : list->actions()) {
    // Text and shortcut are joined by a tab, so that one comparison covers the wording, the keys
    // and the order.
    texts.push_back((action->text() + "\t" + action->shortcut().toString()).toStdString());
  }
  EXPECT_EQ(texts,
            (std::vector<std::string>{"Tick all\tCtrl+T", "Untick all\tCtrl+Shift+T",
                                      "Tick this folder and every folder below it\tCtrl+Space"}));
}

}  // namespace
}  // namespace tandemark::testing
