// The longest stall of the window's event loop: the largest gap between
// 10 ms timer ticks on the window's thread while the real window (offscreen)
// runs a sync or fills its subfolder list.
//
//   stall run ROOT_A ROOT_B APP_FOLDER   "Sync now" with every folder ticked
//   stall fill ROOT_A APP_FOLDER         the list filled as choosing root A does
//
// Prints one line: the scenario, the longest gap [ms], the ticks seen and the
// duration [ms].
#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "engine/sync/messages.h"
#include "settings/app_files.h"
#include "ui/desktop.h"
#include "ui/folder1.h"
#include "ui/folder_field.h"
#include "ui/message_boxes.h"

namespace {

using tandemark::MessageBoxes;

// A run of the benchmark shows no box; should one come, it is answered at
// once and counted.
class QuietBoxes : public MessageBoxes {
 public:
  int shown = 0;
  Answer Confirm(QWidget*, const QString&) override {
    ++shown;
    return Answer::kYes;
  }
  void Information(QWidget*, const QString&) override { ++shown; }
  void Plain(QWidget*, const QString&) override { ++shown; }
  void Error(QWidget*, const QString&) override { ++shown; }
  Answer TrustHost(QWidget*, const QString&) override {
    ++shown;
    return Answer::kNo;
  }
  std::optional<QString> AskSecret(QWidget*, const QString&) override {
    ++shown;
    return std::nullopt;
  }
  CloseAnswer AskSaveChanges(QWidget*, const QString&) override {
    ++shown;
    return CloseAnswer::kDiscard;
  }
};

class NoDesktop : public tandemark::Desktop {
 public:
  bool Open(const std::string&) override { return true; }
};

// The largest gap between ticks of a 10 ms timer on this thread.
class StallMeter {
 public:
  StallMeter() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const qint64 now = clock_.nsecsElapsed();
      longest_ = std::max(longest_, now - last_);
      last_ = now;
      ++ticks_;
    });
    timer_.setTimerType(Qt::PreciseTimer);
    clock_.start();
    timer_.start(10);
  }
  double LongestMs() const { return static_cast<double>(longest_) / 1e6; }
  int ticks() const { return ticks_; }
  double ElapsedMs() const { return static_cast<double>(clock_.nsecsElapsed()) / 1e6; }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ = 0;
  qint64 longest_ = 0;
  int ticks_ = 0;
};

void WaitWhileWorking(const tandemark::TForm1& form) {
  while (form.Working()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

int Usage() {
  std::fprintf(stderr,
               "usage: stall run ROOT_A ROOT_B APP_FOLDER | stall fill ROOT_A APP_FOLDER\n");
  return 64;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return Usage();
  const std::string scenario = argv[1];
  const bool run = scenario == "run";
  if (!run && scenario != "fill") return Usage();
  if (run && argc < 5) return Usage();
  const std::string root_a = argv[2];
  const std::string app = argv[run ? 4 : 3];
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication application(argc, argv);

  tandemark::AppFiles files;
  files.settings_file = app + "/tandemark.dat";
  files.log_file = app + "/tandemark.log";
  files.default_saved_files = app + "/Saved_files/";
  QuietBoxes boxes;
  NoDesktop desktop;
  tandemark::FormServices services;
  services.messages = &boxes;
  services.desktop = &desktop;
  tandemark::TForm1 form(files, std::move(services));
  form.show();

  if (run) {
    form.FillFolderList(QString::fromStdString(root_a));
    WaitWhileWorking(form);
    for (int row = 0; row < form.FolderList->count(); ++row) {
      form.FolderList->item(row)->setCheckState(Qt::Checked);
    }
    form.sourcefolder->setText(QString::fromStdString(root_a));
    form.destfolder->setText(QString::fromLocal8Bit(argv[3]));
  }
  const StallMeter meter;
  if (run) {
    form.Button1->click();
  } else {
    form.sourcefolderAfterDialog(QString::fromStdString(root_a));
  }
  WaitWhileWorking(form);
  const int count = run ? form.ListBox1->count() : form.FolderList->count();
  std::printf("%s: longest stall %.1f ms, %d ticks in %.0f ms, %d %s, %d boxes\n", argv[1],
              meter.LongestMs(), meter.ticks(), meter.ElapsedMs(), count,
              run ? "outcome lines" : "list entries", boxes.shown);
  return 0;
}
