#pragma once

#include <QGuiApplication>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/fs/fs.h"
#include "engine/sync/clock.h"
#include "engine/sync/outcome_line.h"
#include "engine/sync/run_options.h"
#include "settings/app_files.h"
#include "settings/profile.h"
#include "settings/profile_lock.h"
#include "ui/status_panel.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTimer;

namespace tandemark {

class ChangeRuns;
class Desktop;
class FolderField;
class FolderListing;
class MessageBoxes;
class ProfileBox;
class RadioGroup;
class RunThread;
class RunView;
class StatusPanel;
struct RunOutcome;

// What the window asks of the world outside it; tests pass fakes.
struct FormServices {
  MessageBoxes* messages = nullptr;  // not owned
  Desktop* desktop = nullptr;        // not owned
  std::function<Qt::KeyboardModifiers()> keyboard_modifiers =
      QGuiApplication::queryKeyboardModifiers;
  Clock now = SystemClock();
  // The copy seam of the window's runs; none: the engine's own, which a Stop
  // interrupts within a copy.
  fs::TransferFn transfer;
};

// The main window. It owns every option as a control; a run takes them as
// they stand when it starts, and works on a thread of its own while the
// window goes on.
class TForm1 : public QWidget {
  Q_OBJECT

 public:
  // Runs FormCreate, so a start-up run happens before the window is shown.
  TForm1(const AppFiles& files, FormServices services, QWidget* parent = nullptr);
  ~TForm1() override;

  // The controls, by the names they carry as object names.
  QLabel* Label3;
  QLabel* Label4;
  QLabel* Label5;
  QListWidget* ListBox1;
  FolderField* sourcefolder;
  FolderField* destfolder;
  QListWidget* FolderList;
  QGroupBox* GroupBox1;
  QLabel* Label1;
  QLabel* Label2;
  QSpinBox* HrValue;
  QSpinBox* MnValue;
  QPushButton* Button2;
  RadioGroup* syncgrp;
  QGroupBox* GroupBox2;
  ProfileBox* Profiles_;
  QPushButton* Button5;
  QPushButton* Button6;
  QGroupBox* GroupBox3;
  QRadioButton* _incFiles;
  QRadioButton* _exfiles;
  QLineEdit* _mask;
  QCheckBox* Hidden_;
  QCheckBox* _archive;
  QCheckBox* _reset;
  QCheckBox* _saveold;
  QLabel* Panel1;
  QCheckBox* LogChk;
  QPushButton* Button3;
  QPushButton* Button4;
  QCheckBox* _onstart;
  QCheckBox* _onclose;
  QCheckBox* _onchange;
  QPushButton* Button1;
  QPushButton* Button7;
  QProgressBar* ProgressBar1;
  QGroupBox* GroupBox4;
  QCheckBox* _usetime;
  RadioGroup* CompGroup;
  QTimer* Timer1;

  // Values kept for the program's lifetime.
  int32_t FilesViewed = 0;
  std::string LogFileName;
  std::string SavedFilesFolder;  // a plain prefix of copy-aside names

  void FormCreate();
  // `by_user`: the close button, which asks before unsaved changes go.
  void FormCloseQuery(bool& can_close, bool by_user = false);
  void FormResize();
  void ListBox1DblClick();

  void Button1Click();
  void Button7Click();
  void Button2Click();
  void HrValueChange();
  void Timer1Timer();
  void _onchangeClick();
  void Button3Click();
  void Button4Click();
  void Button5Click();
  void Button6Click();
  void ProfilesSelect_();

  void FillFolderList(const QString& root);
  void sourcefolderAfterDialog(const QString& name);
  void HiddenClick_();
  void FolderListDblClick();

  void LoadProfile(const std::string& name);
  void SaveProfile(const std::string& name);

  // The options as the controls show them.
  Profile ProfileOfControls() const;

  // The profile box names a profile whose saved options differ from those
  // shown, or one not saved yet.
  bool HasUnsavedChanges() const;

  // A run, a preview or the filling of the subfolder list is under way.
  bool Working() const { return run_ != nullptr || listing_ != nullptr; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void CreateControls();
  void ConnectHandlers();
  void SetTabOrder();
  void SetHeight(int height);
  // Any change of a saved option shows, soon, whether the options still
  // match the saved profile.
  void WatchEdits();
  void ShowUnsaved();
  // What is shown is what the profile box's profile holds.
  void NoteSaved();
  // Saves the shown options under the profile box's name; false when the
  // file refused them.
  bool SaveShownProfile();
  // Asks what becomes of unsaved changes; false for Cancel or a failed save.
  bool KeepOrDropUnsaved();
  void AddFolderEntry(const std::string& name, bool ticked);
  // A listing still filling the subfolder list adds nothing more.
  void AbandonListing();
  // A server the listing could not use, shown where a run shows a root it
  // cannot use.
  void ListingFailed(const QString& message);
  // A run, or a preview, of the options shown; false when the roots allow
  // none. Its errors are shown when it ends; `asked`: by the user, who is
  // shown a root it cannot use in a box too.
  bool StartRun(bool preview, bool asked);
  void RunFinished();
  // "Sync now" reads "Stop" while a run works.
  void ShowRunning(bool running);
  // A run for "Sync on change": now, or after the run under way.
  void ChangeRunDue();
  // The status line's words while watching, with what the watch has to
  // tell once.
  QString WatchingWords();
  // In the outcome list of a preview that found nothing.
  void ShowNothingToDo();
  int32_t TimerInterval() const;
  void ShowTimerState();
  // Runs `handler`, showing a SyncError that ends it; false when one did.
  template <typename Handler>
  bool ShowingErrors(Handler&& handler);

  struct SavedProfile {
    QString name;
    Profile profile;
  };

  AppFiles files_;
  FormServices services_;
  bool centred_ = false;

  std::unique_ptr<RunView> run_view_;
  RunThread* run_ = nullptr;          // owned as a child while a run works
  ProfileLock run_lock_;              // held while a run of the profile works
  FolderListing* listing_ = nullptr;  // owned as a child while it fills the list
  std::shared_ptr<RunOutcome> run_outcome_;
  bool run_is_preview_ = false;
  bool run_is_asked_ = false;
  bool run_has_no_tick_ = false;
  ChangeRuns* change_runs_;
  bool change_run_pending_ = false;
  QString watch_note_;  // not yet shown
  std::unique_ptr<StatusPanel> status_;
  StatusParts status_before_run_;
  // A close asked for during a run, carried out once it has stopped.
  bool close_pending_ = false;
  // The run under way is the close-time one: the close follows it.
  bool close_after_run_ = false;
  bool close_allowed_ = false;
  std::optional<SavedProfile> saved_;
  QTimer* unsaved_check_;
};

}  // namespace tandemark
