#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "engine/watch/change_watch.h"

class QSocketNotifier;
class QTimer;

namespace tandemark {

// "Sync on change" on the window's thread: watches the folders of the
// window's runs and says when the next run is due. While a run of the window
// works, changes are kept until it ends, and then only those the run did not
// make itself call for a further run.
class ChangeRuns : public QObject {
  Q_OBJECT

 public:
  explicit ChangeRuns(QObject* parent = nullptr);
  ~ChangeRuns() override;

  bool active() const { return watch_ != nullptr; }
  // Watches `folders` from now on; a watch of the same folders goes on.
  void Watch(const std::vector<std::string>& folders);
  void Stop();
  // A run of the window has begun; one that `syncs` sees every change so far.
  void RunStarted(bool syncs);
  // It has ended, having written `written` and, with `stamps`, stamped
  // archive flags.
  void RunEnded(const WrittenFiles& written, bool stamps);

 signals:
  void due();
  // Said once: where watching cannot see.
  void noted(const QString& note);

 private:
  void Look();
  void OnTimer();
  void Schedule();
  void TellNotes();

  std::unique_ptr<ChangeWatch> watch_;
  QSocketNotifier* notifier_ = nullptr;
  QTimer* timer_;
  QuietTime quiet_;
  bool running_ = false;
  Changes during_run_;
};

}  // namespace tandemark
