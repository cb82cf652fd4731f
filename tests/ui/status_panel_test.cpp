// The status line: every word readable beside the panel's own controls.
#include "ui/status_panel.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>

#include "engine/sync/sync_run.h"
#include "ui/form_harness.h"

namespace tandemark::testing {
namespace {

using StatusTest = FormTest;

constexpr char kMeaning[] = "Files: looked at/copied or replaced";

void UntickAll(QListWidget& list) {
  for (int row = 0; row < list.count(); ++row) list.item(row)->setCheckState(Qt::Unchecked);
}

TEST(StatusLinesTest, AddedWordsMoveToTheSecondLineOnlyWhenTheFirstHasNoRoomForThem) {
  const QFontMetrics metrics(QApplication::font());
  const QString text = "       Last sync: 01/05/24 08:07:12 Files: 3/0 ";
  const QString added = "Stopped ";
  const QString note = "1 folder not in the list";
  const int whole = metrics.horizontalAdvance(text + added);
  struct Row {
    const char* name;
    StatusParts parts;
    int room;
    QString lines;
  };
  const Row rows[] = {
      {"all fit", {text, added, "", ""}, whole, text + added},
      {"added moves", {text, added, "", ""}, whole - 1, text + "\n" + added},
      {"watching moves with it",
       {text, added, "watching ", ""},
       whole,
       text + "\nStopped watching "},
      {"note stays below", {text, added, "", note}, whole, text + added + "\n" + note},
      {"added goes before the note",
       {text, added, "", note},
       whole - 1,
       text + "\n" + added + note},
      {"a space before the note when the added words end without one",
       {text, "(preview)", "", note},
       metrics.horizontalAdvance(text) + 2,
       text + "\n(preview) " + note},
      {"a long message goes on at a space",
       {"Drive not mounted: /media/stick", "", "", ""},
       metrics.horizontalAdvance("Drive not mounted: "),
       "Drive not mounted: \n/media/stick"},
      {"a word longer than the room is cut short",
       {"/media/stick/with/a/long/path", "", "", ""},
       metrics.horizontalAdvance("/media/stick"),
       metrics.elidedText("/media/stick/with/a/long/path", Qt::ElideRight,
                          metrics.horizontalAdvance("/media/stick"))},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(StatusLines(row.parts, metrics, row.room).toStdString(), row.lines.toStdString())
        << row.name;
  }
}

TEST_F(StatusTest, NoControlOfThePanelCoversTheText) {
  Open();
  const auto* panel = Get<QLabel>("Panel1");
  for (const char* name : {"LogChk", "Button3", "Button4"}) {
    EXPECT_FALSE(panel->contentsRect().intersects(Get<QWidget>(name)->geometry())) << name;
  }
}

TEST_F(StatusTest, EveryWordOfALongStatusIsReadableAndTheWholeIsTheTooltip) {
  Open();
  ChooseRootsAndTickAll();
  UntickAll(*Get<QListWidget>("FolderList"));
  Click("_onchange");
  Settle();

  const auto* panel = Get<QLabel>("Panel1");
  EXPECT_EQ(panel->text().toStdString(),
            StatusOf(now, 0, 0) + "\nnothing is ticked watching for changes ");
  for (const QString& line : panel->text().split('\n')) {
    EXPECT_LE(panel->fontMetrics().horizontalAdvance(line), panel->contentsRect().width())
        << line.toStdString();
  }
  EXPECT_EQ(panel->toolTip().toStdString(),
            StatusOf(now, 0, 0) + "nothing is ticked watching for changes \n" + kMeaning);
}

TEST_F(StatusTest, TheTooltipExplainsTheFiguresFromTheStart) {
  Open();
  EXPECT_EQ(Get<QLabel>("Panel1")->toolTip().toStdString(),
            std::string("       Last sync:\n") + kMeaning);
}

TEST_F(StatusTest, UntickingSyncOnChangeTakesItsWordsOffAtOnce) {
  Open();
  ChooseRootsAndTickAll();
  Click("_onchange");
  Settle();
  ASSERT_TRUE(Get<QLabel>("Panel1")->text().contains("watching for changes"));

  Click("_onchange");

  EXPECT_EQ(Get<QLabel>("Panel1")->text().toStdString(), StatusOf(now, 0, 0));
  EXPECT_FALSE(Get<QLabel>("Panel1")->toolTip().contains("watching"));
}

TEST_F(StatusTest, APreviewWithNothingToDoSaysSoInTheList) {
  tree.WriteFile("a/same.txt", "same", Seconds(1'700'000'000));
  tree.WriteFile("b/same.txt", "same", Seconds(1'700'000'000));
  Open();
  ChooseRootsAndTickAll();
  SetText("_mask", "*");

  Click("Button7");
  Settle();

  auto* list = Get<QListWidget>("ListBox1");
  EXPECT_EQ(Lines(*list),
            std::vector<std::string>{"Nothing to do: a run would copy or replace nothing."});
  EXPECT_FALSE(list->item(0)->flags().testFlag(Qt::ItemIsSelectable));
  form->ListBox1DblClick();
  EXPECT_EQ(desktop.opened, std::vector<std::string>{});

  SyncNow();
  EXPECT_EQ(Lines(*list), std::vector<std::string>{});
}

}  // namespace
}  // namespace tandemark::testing
