#include "ui/folder1.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QTimer>
#include <algorithm>
#include <optional>
#include <set>
#include <utility>

#include "engine/fs/fs.h"
#include "engine/roots/root_checks.h"
#include "engine/roots/root_traits.h"
#include "engine/roots/subfolders.h"
#include "engine/roots/unlisted_folders.h"
#include "engine/sync/messages.h"
#include "engine/sync/sync_error.h"
#include "engine/sync/sync_run.h"
#include "engine/sync/written_paths.h"
#include "log/activity_log.h"
#include "log/run_lines.h"
#include "settings/app_state.h"
#include "settings/ini_file.h"
#include "ui/change_runs.h"
#include "ui/desktop.h"
#include "ui/folder_field.h"
#include "ui/folder_listing.h"
#include "ui/folder_ticks.h"
#include "ui/form_run_view.h"
#include "ui/message_boxes.h"
#include "ui/profile_box.h"
#include "ui/radio_group.h"
#include "ui/run_thread.h"
#include "ui/status_panel.h"

namespace tandemark {

// What a run's worker leaves for the window: read once the worker has ended.
struct RunOutcome {
  std::optional<RunResult> result;
  WrittenFiles written;
  bool stamps = false;  // archive flags were cleared
  std::optional<std::string> error;
  // The error is a root the run could not use: it stays on the status line.
  bool root_unavailable = false;
  // Folders below root A that the subfolder list lacks; see kUnlistedCap.
  size_t unlisted_folders = 0;
};

namespace {

constexpr int kWidth = 590;
constexpr int kMinHeight = 405;
constexpr int kMaxHeight = 540;
constexpr int kDesignedHeight = 539;
// The outcome list shows only in a window taller than this [pixels].
constexpr int kOutcomeListMinHeight = 520;
constexpr int kPanelHeight = 35;
constexpr int kOutcomeListTop = 336;
constexpr int kOutcomeListWidth = 578;
constexpr int kOutcomeListGap = 13;
constexpr int kHourMs = 3'600'000;
constexpr int kMinuteMs = 60'000;

constexpr char kInitialStatus[] = "       Last sync:";
constexpr char kSyncNow[] = "Sync now";
constexpr char kStop[] = "Stop";
constexpr char kPreviewMark[] = "(preview)";
constexpr char kLastPreview[] = "Last preview";
constexpr char kStoppedLabel[] = " (stopped)";
constexpr char kNothingTicked[] = "nothing is ticked ";
constexpr char kStartTimer[] = "START Timer";
constexpr char kStopTimer[] = "STOP Timer";
constexpr char kWatching[] = "watching for changes ";
constexpr char kLogNotOpened[] = "No program here opens the log. It is kept in\r\n%1";
constexpr char kSavedNote[] = "Profile \"%1\" saved";
constexpr char kNothingToDo[] = "Nothing to do: a run would copy or replace nothing.";

QString Text(const std::string& text) { return QString::fromStdString(text); }

template <typename Control>
Control* Named(Control* control, const char* name) {
  control->setObjectName(QString::fromLatin1(name));
  return control;
}

QLabel* BlueLabel(const char* name, const char* caption, QWidget* parent) {
  auto* label = Named(new QLabel(QString::fromLatin1(caption), parent), name);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, QColor(0, 100, 210));
  label->setPalette(palette);
  return label;
}

// Enter presses a focused button as Space does; outside a dialog only an
// auto-default button takes it.
QPushButton* PushButton(const char* name, const QString& caption, QWidget* parent) {
  auto* button = Named(new QPushButton(caption, parent), name);
  button->setAutoDefault(true);
  return button;
}

// Like a checked property of a radio button set in code: checking one clears
// its siblings, unchecking leaves them as they are.
void SetRadioChecked(QRadioButton* button, bool checked) {
  if (checked) {
    button->setChecked(true);
    return;
  }
  if (!button->isChecked()) return;
  button->setAutoExclusive(false);
  button->setChecked(false);
  button->setAutoExclusive(true);
}

}  // namespace

TForm1::TForm1(const AppFiles& files, FormServices services, QWidget* parent)
    : QWidget(parent), files_(files), services_(std::move(services)) {
  CreateControls();
  run_view_ = std::make_unique<FormRunView>(this, *services_.messages, *ListBox1, *Panel1,
                                            *ProgressBar1, services_.now);
  ConnectHandlers();
  WatchEdits();
  FormCreate();
}

// A run still working is stopped and waited for before the controls it
// reports to go.
TForm1::~TForm1() {
  delete run_;
  delete listing_;
}

void TForm1::CreateControls() {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Tandemark"));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setFixedWidth(kWidth);
  setMinimumHeight(kMinHeight);
  setMaximumHeight(kMaxHeight);
  resize(kWidth, kDesignedHeight);
  QFont small_font = font();
  small_font.setPixelSize(11);
  setFont(small_font);

  Label3 = BlueLabel("Label3", "Sync A root folder", this);
  Label3->setGeometry(9, 10, 120, 13);
  Label4 = BlueLabel("Label4", "Sync B root folder", this);
  Label4->setGeometry(9, 52, 120, 13);
  Label5 = BlueLabel("Label5", "Sub folders (select to include  - double-click to open)", this);
  Label5->setGeometry(9, 96, 385, 13);

  ListBox1 = Named(new QListWidget(this), "ListBox1");
  ListBox1->setGeometry(6, kOutcomeListTop, kOutcomeListWidth, 121);
  // One line each: the list need not measure every line of a long run.
  ListBox1->setUniformItemSizes(true);

  sourcefolder = Named(new FolderField(this), "sourcefolder");
  sourcefolder->setGeometry(8, 26, 386, 21);
  destfolder = Named(new FolderField(this), "destfolder");
  destfolder->setGeometry(8, 68, 386, 21);
  // A missing root B is made by the first run.
  destfolder->setAcceptsMissingFolder(true);

  FolderList = Named(new QListWidget(this), "FolderList");
  FolderList->setGeometry(8, 112, 385, 95);
  FolderList->setUniformItemSizes(true);
  AddTickActions(*FolderList);

  GroupBox1 = Named(new QGroupBox(QStringLiteral("Timed operation"), this), "GroupBox1");
  GroupBox1->setGeometry(402, 20, 182, 81);
  Label1 = Named(new QLabel(QStringLiteral("Hrs"), GroupBox1), "Label1");
  Label1->setGeometry(12, 23, 22, 13);
  Label2 = Named(new QLabel(QStringLiteral("Mins"), GroupBox1), "Label2");
  Label2->setGeometry(86, 23, 28, 13);
  HrValue = Named(new QSpinBox(GroupBox1), "HrValue");
  HrValue->setGeometry(36, 19, 44, 22);
  HrValue->setRange(0, 23);
  HrValue->setValue(0);
  MnValue = Named(new QSpinBox(GroupBox1), "MnValue");
  MnValue->setGeometry(116, 19, 44, 22);
  MnValue->setRange(0, 59);
  MnValue->setValue(1);
  Button2 = PushButton("Button2", QString::fromLatin1(kStartTimer), GroupBox1);
  Button2->setGeometry(51, 49, 80, 23);

  syncgrp = Named(
      new RadioGroup(QStringLiteral("Synchronisation"),
                     {QStringLiteral("A >> B"), QStringLiteral("A << B"), QStringLiteral("A <> B")},
                     6, this),
      "syncgrp");
  syncgrp->setGeometry(8, 284, 385, 44);
  syncgrp->setItemIndex(0);

  GroupBox2 = Named(new QGroupBox(QStringLiteral("Profiles"), this), "GroupBox2");
  GroupBox2->setGeometry(402, 215, 182, 74);
  Profiles_ = Named(new ProfileBox(GroupBox2), "_Profiles");
  Profiles_->setGeometry(12, 18, 158, 22);
  Button5 = PushButton("Button5", QStringLiteral("Save"), GroupBox2);
  Button5->setGeometry(27, 45, 60, 23);
  Button6 = PushButton("Button6", QStringLiteral("Delete"), GroupBox2);
  Button6->setGeometry(95, 45, 60, 23);

  GroupBox3 = Named(new QGroupBox(QStringLiteral("File selection"), this), "GroupBox3");
  GroupBox3->setGeometry(8, 214, 385, 66);
  _incFiles = Named(new QRadioButton(QStringLiteral("Include"), GroupBox3), "_incFiles");
  _incFiles->setGeometry(8, 16, 62, 17);
  _incFiles->setChecked(true);
  _exfiles = Named(new QRadioButton(QStringLiteral("Exclude"), GroupBox3), "_exfiles");
  _exfiles->setGeometry(72, 16, 62, 17);
  _mask = Named(new QLineEdit(QStringLiteral("*.*"), GroupBox3), "_mask");
  _mask->setGeometry(138, 14, 114, 21);
  Hidden_ = Named(new QCheckBox(QStringLiteral("Excl hidden files"), GroupBox3), "_Hidden");
  Hidden_->setGeometry(262, 16, 121, 17);
  _archive = Named(new QCheckBox(QStringLiteral("Archive files only"), GroupBox3), "_archive");
  _archive->setGeometry(8, 41, 124, 17);
  _reset = Named(new QCheckBox(QStringLiteral("Reset archive flag"), GroupBox3), "_reset");
  _reset->setGeometry(134, 41, 126, 17);
  _saveold = Named(new QCheckBox(QStringLiteral("Save replaced file"), GroupBox3), "_saveold");
  _saveold->setGeometry(262, 41, 121, 17);

  Panel1 = Named(new QLabel(QString::fromLatin1(kInitialStatus), this), "Panel1");
  Panel1->setTextFormat(Qt::PlainText);
  Panel1->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  Panel1->setFrameStyle(QFrame::Box | QFrame::Sunken);
  Panel1->setGeometry(0, 470, kWidth, kPanelHeight);
  LogChk = Named(new QCheckBox(QStringLiteral("Log all actions"), Panel1), "LogChk");
  LogChk->setGeometry(318, 9, 105, 17);
  status_ = std::make_unique<StatusPanel>(*Panel1, LogChk->x());
  status_->Show(StatusParts::Alone(QString::fromLatin1(kInitialStatus)));
  LogChk->setChecked(true);
  Button3 = PushButton("Button3", QStringLiteral("Open log"), Panel1);
  Button3->setGeometry(428, 5, 70, 23);
  Button4 = PushButton("Button4", QStringLiteral("Clear log"), Panel1);
  Button4->setGeometry(502, 5, 70, 23);
  ProgressBar1 = Named(new QProgressBar(Panel1), "ProgressBar1");
  // On the first of the two lines that a large copy shows.
  ProgressBar1->setGeometry(228, 4, 84, 11);
  ProgressBar1->setRange(0, kProgressSteps);
  ProgressBar1->setTextVisible(false);
  ProgressBar1->hide();

  _onstart = Named(new QCheckBox(QStringLiteral("Sync on start"), this), "_onstart");
  _onstart->setGeometry(190, 283, 99, 17);
  _onclose = Named(new QCheckBox(QStringLiteral("Sync on close"), this), "_onclose");
  _onclose->setGeometry(292, 283, 101, 17);
  // Above the timer's group: another way to repeat runs, in the free strip
  // beside the root A caption.
  _onchange = Named(new QCheckBox(QStringLiteral("Sync on change"), this), "_onchange");
  _onchange->setGeometry(406, 2, 176, 17);

  // Preview beside "Sync now": the two ways to start a run, in the order a
  // careful user takes them.
  Button7 = PushButton("Button7", QStringLiteral("Preview"), this);
  Button7->setGeometry(407, 295, 64, 30);
  Button1 = PushButton("Button1", QString::fromLatin1(kSyncNow), this);
  Button1->setGeometry(475, 295, 104, 30);

  GroupBox4 = Named(new QGroupBox(this), "GroupBox4");
  GroupBox4->setGeometry(402, 176, 182, 34);
  _usetime =
      Named(new QCheckBox(QStringLiteral("Use time if size/content dif"), GroupBox4), "_usetime");
  _usetime->setGeometry(6, 9, 172, 17);

  CompGroup = Named(new RadioGroup(QStringLiteral("Compare files by"),
                                   {QStringLiteral("File size"), QStringLiteral("File content"),
                                    QStringLiteral("File last modified")},
                                   1, this),
                    "CompGroup");
  CompGroup->setGeometry(402, 104, 182, 70);
  CompGroup->setItemIndex(2);

  Timer1 = Named(new QTimer(this), "Timer1");
  change_runs_ = new ChangeRuns(this);

  SetTabOrder();
}

void TForm1::SetTabOrder() {
  std::vector<QWidget*> chain = {sourcefolder, destfolder, FolderList};
  for (int index = 0; index < CompGroup->count(); ++index)
    chain.push_back(CompGroup->button(index));
  chain.insert(chain.end(),
               {HrValue, MnValue, Button2, _onchange, LogChk, Button3, Button4, ListBox1});
  for (int index = 0; index < syncgrp->count(); ++index) chain.push_back(syncgrp->button(index));
  chain.insert(chain.end(),
               {Button7, Button1, Profiles_, Button5, Button6, _incFiles, _exfiles, _mask, Hidden_,
                _archive, _reset, _saveold, _onstart, _onclose, _usetime});
  for (std::size_t index = 1; index < chain.size(); ++index) {
    QWidget::setTabOrder(chain[index - 1], chain[index]);
  }
}

void TForm1::ConnectHandlers() {
  connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
  connect(Button7, &QPushButton::clicked, this, &TForm1::Button7Click);
  connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
  connect(HrValue, &QSpinBox::valueChanged, this, &TForm1::HrValueChange);
  connect(MnValue, &QSpinBox::valueChanged, this, &TForm1::HrValueChange);
  connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
  // Clicked, not toggled: a profile applies its tick once the whole profile is
  // shown (and, at start-up, the saved-files folder settled).
  connect(_onchange, &QCheckBox::clicked, this, &TForm1::_onchangeClick);
  connect(change_runs_, &ChangeRuns::due, this, &TForm1::ChangeRunDue);
  connect(change_runs_, &ChangeRuns::noted, this, [this](const QString& note) {
    watch_note_ = note + QLatin1Char(' ');
    // A run under way, or about to start, shows it with its status line.
    if (!run_outcome_) {
      StatusParts parts = status_->parts();
      parts.watching += std::exchange(watch_note_, QString());
      status_->Show(std::move(parts));
    }
  });
  connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
  connect(Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
  connect(Button5, &QPushButton::clicked, this, &TForm1::Button5Click);
  connect(Button6, &QPushButton::clicked, this, &TForm1::Button6Click);
  connect(Profiles_, &ProfileBox::picked, this, &TForm1::ProfilesSelect_);
  connect(sourcefolder, &FolderField::afterDialog, this, &TForm1::sourcefolderAfterDialog);
  // Toggled, not clicked: a profile that changes the tick refills the list too.
  connect(Hidden_, &QCheckBox::toggled, this, &TForm1::HiddenClick_);
  connect(FolderList, &QListWidget::itemDoubleClicked, this, &TForm1::FolderListDblClick);
  connect(ListBox1, &QListWidget::itemDoubleClicked, this, &TForm1::ListBox1DblClick);
}

template <typename Handler>
bool TForm1::ShowingErrors(Handler&& handler) {
  try {
    handler();
    return true;
  } catch (const SyncError& error) {
    services_.messages->Error(this, ErrorBoxText(error.what()));
    return false;
  }
}

void TForm1::FormCreate() {
  ShowingErrors([this] {
    IniFile file(files_.settings_file);
    const AppState state = ReadAppState(file, /*add_missing_saved_files_key=*/true);
    Profiles_->setNames(state.profile_names);
    SetHeight(state.height);
    file.Close();
    SavedFilesFolder = state.saved_files_folder;

    if (!state.closer.empty()) {
      const int index = Profiles_->findName(Text(state.closer));
      Profiles_->setCurrentIndex(index);
      if (index < 0) Profiles_->setEditText(QString());
      LoadProfile(state.closer);
    }
    LogFileName = files_.log_file;
    SavedFilesFolder = SavedFilesFolderOf(SavedFilesFolder, files_);
    if (!fs::FolderExists(SavedFilesFolder)) fs::CreateFolder(SavedFilesFolder);
    _onchangeClick();
    // A profile that syncs on change has run already.
    if (!Profiles_->currentText().isEmpty() && _onstart->isChecked() && run_ == nullptr) {
      StartRun(/*preview=*/false, /*asked=*/false);
    }
  });
}

void TForm1::FormCloseQuery(bool& can_close, bool by_user) {
  can_close = false;
  // Asked before a run under way is stopped, so that Cancel leaves it be.
  if (by_user && !close_pending_ && !close_allowed_ && !KeepOrDropUnsaved()) return;
  if (run_ != nullptr) {
    close_pending_ = true;
    run_->Stop();
    return;
  }
  if (std::exchange(close_allowed_, false)) {
    can_close = true;
    return;
  }
  const std::string profile = Profiles_->currentText().toStdString();
  if (!profile.empty()) {
    const bool written = ShowingErrors([&] {
      IniFile file(files_.settings_file);
      WriteCloseState(file, profile, height(), LogChk->isChecked());
      file.Close();
    });
    if (!written) return;
    if (_onclose->isChecked() && StartRun(/*preview=*/false, /*asked=*/true)) {
      close_after_run_ = true;
      return;
    }
  }
  can_close = true;
}

void TForm1::FormResize() {
  const int panel_top = height() - kPanelHeight;
  Panel1->setGeometry(0, panel_top, width(), kPanelHeight);
  ListBox1->setGeometry(6, kOutcomeListTop, kOutcomeListWidth,
                        std::max(0, panel_top - kOutcomeListGap - kOutcomeListTop));
  ListBox1->setVisible(height() > kOutcomeListMinHeight);
}

void TForm1::ListBox1DblClick() {
  const QList<QListWidgetItem*> selected = ListBox1->selectedItems();
  if (selected.isEmpty()) return;
  services_.desktop->Open(PathOfOutcomeLine(selected.first()->text().toStdString()));
}

void TForm1::closeEvent(QCloseEvent* event) {
  bool can_close = false;
  // A close from the window manager, not one the program or the session's
  // end asks for.
  FormCloseQuery(can_close, event->spontaneous());
  event->setAccepted(can_close);
}

void TForm1::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  FormResize();
}

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (centred_) return;
  centred_ = true;
  const QRect desktop = screen()->availableGeometry();
  move(desktop.center() - QPoint(width() / 2, height() / 2));
}

void TForm1::SetHeight(int height) {
  resize(width(), std::clamp(height, kMinHeight, kMaxHeight));
  FormResize();
}

void TForm1::Button1Click() {
  if (run_ != nullptr) {
    run_->Stop();
    return;
  }
  StartRun(/*preview=*/false, /*asked=*/true);
}

void TForm1::Button7Click() {
  if (run_ == nullptr) StartRun(/*preview=*/true, /*asked=*/true);
}

bool TForm1::StartRun(bool preview, bool asked) {
  RunOptions options = RunOptionsOf(ProfileOfControls(), SavedFilesFolder);
  if (!RootsAllowRun(options.root_a, options.root_b)) return false;
  // A preview writes nothing another run of the profile could trip over.
  const std::string profile = Profiles_->currentText().toStdString();
  if (!preview && !profile.empty()) {
    std::string holder;
    run_lock_ = ProfileLock::Take(files_.settings_file, profile, holder);
    if (!holder.empty()) {
      const QString text = Text(AlreadyRunningMessage(profile, holder));
      // A turn nobody asked for is skipped without a box.
      if (asked) {
        services_.messages->Information(this, text);
      } else {
        Panel1->setText(text);
      }
      return false;
    }
  }
  options.dry_run = preview;
  options.copies_at_once = kCopiesAtOnce;
  options.drives = DriveTableOfEnvironment();
  options.temporaries_record = files_.temporaries_record;
  FilesViewed = 0;
  ListBox1->clear();
  status_before_run_ = status_->parts();
  run_is_preview_ = preview;
  run_is_asked_ = asked;
  run_has_no_tick_ = std::none_of(options.folders.begin(), options.folders.end(),
                                  [](const FolderEntry& entry) { return entry.ticked; });
  run_outcome_ = std::make_shared<RunOutcome>();
  const bool watching = _onchange->isChecked();
  if (watching) change_runs_->Watch(WatchedFolders(options));
  change_runs_->RunStarted(!preview);
  const bool log = !preview && LogChk->isChecked();
  const bool timed = Timer1->isActive();
  // Only the user's own runs look for folders made after the list was filled:
  // a timed or watched run would walk the tree below root A again each time.
  auto job = [options, log, timed, watching, count_unlisted = asked, outcome = run_outcome_,
              log_file = LogFileName, now = services_.now,
              transfer = services_.transfer](SyncUi& ui, const StopFlag& stop) {
    RunLines lines(ui, watching, log ? &log_file : nullptr);
    try {
      outcome->result = RunSync(options, lines.ui(), now,
                                transfer ? transfer : StoppableTransfer(stop, ui), &stop);
      if (outcome->result && log) {
        AppendRunRecord(log_file, options, *outcome->result, timed, lines.spool());
      }
      if (outcome->result && !outcome->result->tally.stopped && count_unlisted) {
        outcome->unlisted_folders = CountUnlistedFolders(options.root_a, options.exclude_hidden,
                                                         options.folders, kUnlistedCap, &stop)
                                        .value_or(0);
      }
    } catch (const RootUnavailable& error) {
      outcome->error = error.what();
      outcome->root_unavailable = true;
    } catch (const SyncError& error) {
      outcome->error = error.what();
    }
    if (std::optional<WrittenFiles> written = lines.TakeWritten()) {
      outcome->written = std::move(*written);
    }
    outcome->stamps = options.reset_archive && !options.dry_run;
  };
  run_view_->BeginRun();
  run_ = new RunThread(*run_view_, std::move(job), this);
  connect(run_, &RunThread::finished, this, &TForm1::RunFinished);
  ShowRunning(true);
  return true;
}

void TForm1::RunFinished() {
  run_->deleteLater();
  run_ = nullptr;
  run_lock_ = ProfileLock();
  const RunOutcome outcome = std::move(*run_outcome_);
  run_outcome_.reset();
  ShowRunning(false);
  change_runs_->RunEnded(outcome.written, outcome.stamps);
  const bool closing_run = std::exchange(close_after_run_, false);
  const bool close_asked = std::exchange(close_pending_, false);
  if (outcome.error) {
    status_->Show(outcome.root_unavailable ? StatusParts::Alone(Text(*outcome.error))
                                           : status_before_run_);
    // A run nobody asked for (a timer tick, the run on start) tells it without
    // a box, so that ticks do not stack boxes while the user is away.
    if (!outcome.root_unavailable || run_is_asked_) {
      services_.messages->Error(this, ErrorBoxText(*outcome.error));
    }
    // As when the close-time run fails at once: the window stays open.
    if (closing_run) return;
  } else if (outcome.result) {
    FilesViewed = outcome.result->tally.files_viewed;
    const RunResult& result = *outcome.result;
    // The engine's line with a label that tells a preview and a stopped run
    // from a finished sync at a glance.
    std::string label = run_is_preview_ ? kLastPreview : kLastSync;
    if (result.tally.stopped) label += kStoppedLabel;
    // The run's own line ends with its figures; what follows them moves
    // below when the line has no room for it.
    RunTally counts_alone = result.tally;
    counts_alone.failed = 0;
    counts_alone.stopped = false;
    const std::string own_line = StatusLine(result.finished_at, counts_alone, label);
    std::string added = StatusLine(result.finished_at, result.tally, label).substr(own_line.size());
    if (run_has_no_tick_) added += kNothingTicked;
    if (run_is_preview_) added += kPreviewMark;
    status_->Show({.text = Text(own_line),
                   .added = Text(added),
                   .watching = WatchingWords(),
                   .note = Text(UnlistedFoldersNote(outcome.unlisted_folders))});
    if (run_is_preview_ && ListBox1->count() == 0) ShowNothingToDo();
    if (!run_is_preview_ && ListBox1->count() > 0) QApplication::alert(this);
  }
  if (closing_run) close_allowed_ = true;
  if (closing_run || close_asked) {
    close();
  } else if (std::exchange(change_run_pending_, false)) {
    ChangeRunDue();
  }
}

QString TForm1::WatchingWords() {
  if (!change_runs_->active()) return {};
  return QString::fromLatin1(kWatching) + std::exchange(watch_note_, QString());
}

void TForm1::ShowNothingToDo() {
  // Not a line of a file: nothing to select or open, yet not greyed out.
  auto* line = new QListWidgetItem(QString::fromLatin1(kNothingToDo), ListBox1);
  line->setFlags(Qt::ItemIsEnabled);
}

void TForm1::ChangeRunDue() {
  if (!_onchange->isChecked()) return;
  if (run_ != nullptr) {
    change_run_pending_ = true;
    return;
  }
  StartRun(/*preview=*/false, /*asked=*/false);
}

void TForm1::_onchangeClick() {
  if (_onchange->isChecked()) {
    ChangeRunDue();
  } else {
    change_runs_->Stop();
    // A run under way shows its progress; its status line comes without them.
    if (run_ != nullptr) return;
    StatusParts parts = status_->parts();
    parts.watching.clear();
    status_->Show(std::move(parts));
  }
}

void TForm1::ShowRunning(bool running) {
  Button1->setText(QString::fromLatin1(running ? kStop : kSyncNow));
  Button7->setEnabled(!running);
  if (!running) ProgressBar1->hide();
  ShowTimerState();
}

int32_t TForm1::TimerInterval() const {
  return HrValue->value() * kHourMs + MnValue->value() * kMinuteMs;
}

void TForm1::ShowTimerState() {
  const bool on = Timer1->isActive();
  Button2->setText(QString::fromLatin1(on ? kStopTimer : kStartTimer));
  // While the timer runs only its ticks start runs, but a run can be stopped.
  Button1->setEnabled(!on || run_ != nullptr);
}

void TForm1::Button2Click() {
  if (!RootsAllowRun(sourcefolder->text().toStdString(), destfolder->text().toStdString())) return;
  const int32_t interval = TimerInterval();
  if (interval <= 0) {
    Timer1->stop();
  } else {
    // A timer given its own interval again would restart its countdown.
    if (Timer1->interval() != interval) Timer1->setInterval(interval);
    if (Timer1->isActive()) {
      Timer1->stop();
    } else {
      Timer1->start();
    }
  }
  ShowTimerState();
}

void TForm1::HrValueChange() {
  const int32_t interval = TimerInterval();
  if (interval <= 0) {
    Timer1->stop();
  } else if (Timer1->interval() != interval) {
    Timer1->setInterval(interval);
  }
  ShowTimerState();
}

void TForm1::Timer1Timer() {
  // A tick that comes while a run works or waits in one of its boxes is
  // dropped.
  if (run_ == nullptr) StartRun(/*preview=*/false, /*asked=*/false);
}

void TForm1::Button3Click() {
  if (!services_.desktop->Open(LogFileName)) {
    services_.messages->Information(this,
                                    QString::fromLatin1(kLogNotOpened).arg(Text(LogFileName)));
  }
}

void TForm1::Button4Click() {
  LogFileName = files_.log_file;
  ClearLog(LogFileName);
}

void TForm1::Button5Click() { SaveShownProfile(); }

bool TForm1::SaveShownProfile() {
  const QString name = Profiles_->currentText();
  if (Profiles_->findName(name) < 0) Profiles_->addName(name);
  if (!ShowingErrors([&] { SaveProfile(name.toStdString()); })) return false;
  StatusParts parts = status_->parts();
  parts.note = QString::fromLatin1(kSavedNote).arg(name);
  status_->Show(std::move(parts));
  return true;
}

void TForm1::Button6Click() {
  const QString name = Profiles_->currentText();
  if (name.isEmpty()) return;
  std::vector<std::string> remaining = Profiles_->names();
  const int index = Profiles_->findName(name);
  if (index >= 0) remaining.erase(remaining.begin() + index);
  // The name leaves the box only once the file no longer lists it.
  const bool written = ShowingErrors([&] {
    IniFile file(files_.settings_file);
    DeleteProfile(file, name.toStdString(), remaining);
    file.Close();
  });
  if (written) Profiles_->removeName(name);
}

void TForm1::ProfilesSelect_() {
  LoadProfile(Profiles_->currentText().toStdString());
  _onchangeClick();
}

void TForm1::AddFolderEntry(const std::string& name, bool ticked) {
  int position = FolderList->count();
  while (position > 0 &&
         FolderNameLess(name, FolderList->item(position - 1)->text().toStdString())) {
    --position;
  }
  auto* item = new QListWidgetItem(Text(name));
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
  item->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
  FolderList->insertItem(position, item);
}

void TForm1::FillFolderList(const QString& root) {
  AbandonListing();
  FolderList->clear();
  listing_ = new FolderListing(root.toStdString(), Hidden_->isChecked(), *run_view_, this);
  connect(listing_, &FolderListing::failed, this, &TForm1::ListingFailed);
  connect(listing_, &FolderListing::slice, this, [this](const std::vector<std::string>& names) {
    for (const std::string& name : names) AddFolderEntry(name, false);
  });
  connect(listing_, &FolderListing::finished, this, &TForm1::AbandonListing);
}

void TForm1::AbandonListing() {
  if (listing_ == nullptr) return;
  // Later, since this may run inside its signal; disconnected now, so that
  // nothing it still hands out arrives.
  listing_->disconnect(this);
  listing_->Abandon();
  listing_->deleteLater();
  listing_ = nullptr;
}

void TForm1::ListingFailed(const QString& message) {
  status_->Show(StatusParts::Alone(message));
  services_.messages->Error(this, ErrorBoxText(message.toStdString()));
}

void TForm1::sourcefolderAfterDialog(const QString& name) { FillFolderList(name); }

void TForm1::HiddenClick_() { FillFolderList(sourcefolder->text()); }

void TForm1::FolderListDblClick() {
  const QList<QListWidgetItem*> selected = FolderList->selectedItems();
  if (selected.isEmpty()) return;
  const bool shift = services_.keyboard_modifiers().testFlag(Qt::ShiftModifier);
  const QString base = shift ? destfolder->text() : sourcefolder->text();
  const std::string folder = (base + selected.first()->text()).toStdString();
  // A folder without a path here is left to the desktop's handler to find.
  if (!TraitsOf(folder).has_local_path || fs::FolderExists(folder)) {
    services_.desktop->Open(folder);
  }
}

void TForm1::LoadProfile(const std::string& name) {
  const IniFile file(files_.settings_file);
  const Profile profile = tandemark::LoadProfile(file, name);
  const bool log = file.ReadBool(kStateSection, "Log", true);

  sourcefolder->setText(Text(profile.source));
  destfolder->setText(Text(profile.destination));
  HrValue->setValue(profile.hours);
  MnValue->setValue(profile.minutes);
  CompGroup->setItemIndex(profile.compare);
  syncgrp->setItemIndex(profile.type);
  Hidden_->setChecked(profile.exclude_hidden);
  SetRadioChecked(_incFiles, profile.include);
  SetRadioChecked(_exfiles, profile.exclude);
  _mask->setText(Text(profile.mask));
  _onstart->setChecked(profile.on_start);
  _onclose->setChecked(profile.on_close);
  _usetime->setChecked(profile.use_time);
  _saveold->setChecked(profile.save_old);
  _archive->setChecked(profile.archive);
  _reset->setChecked(profile.reset);
  _onchange->setChecked(profile.on_change);
  AbandonListing();
  FolderList->clear();
  for (const FolderEntry& entry : profile.folders) AddFolderEntry(entry.name, entry.ticked);
  LogChk->setChecked(log);
  NoteSaved();
}

void TForm1::SaveProfile(const std::string& name) {
  IniFile file(files_.settings_file);
  tandemark::SaveProfile(file, name, ProfileOfControls(), Profiles_->names());
  file.Close();
  NoteSaved();
}

Profile TForm1::ProfileOfControls() const {
  Profile profile;
  profile.source = sourcefolder->text().toStdString();
  profile.destination = destfolder->text().toStdString();
  profile.hours = HrValue->value();
  profile.minutes = MnValue->value();
  profile.compare = CompGroup->itemIndex();
  profile.type = syncgrp->itemIndex();
  profile.exclude_hidden = Hidden_->isChecked();
  profile.include = _incFiles->isChecked();
  profile.exclude = _exfiles->isChecked();
  profile.mask = _mask->text().toStdString();
  profile.on_start = _onstart->isChecked();
  profile.on_close = _onclose->isChecked();
  profile.use_time = _usetime->isChecked();
  profile.save_old = _saveold->isChecked();
  profile.archive = _archive->isChecked();
  profile.reset = _reset->isChecked();
  profile.on_change = _onchange->isChecked();
  for (int row = 0; row < FolderList->count(); ++row) {
    const QListWidgetItem* item = FolderList->item(row);
    profile.folders.push_back({item->text().toStdString(), item->checkState() == Qt::Checked});
  }
  return profile;
}

}  // namespace tandemark
