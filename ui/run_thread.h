#pragma once

#include <QObject>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/sync/stop_flag.h"
#include "engine/sync/sync_ui.h"
#include "ui/thread_wake.h"

class QTimer;

namespace tandemark {

// Where a run is, for a progress display.
struct RunProgress {
  int32_t files_viewed = 0;
  int32_t actions = 0;
  std::string file;          // the source file at hand
  uint64_t bytes_done = 0;   // of the copy at hand [bytes]
  uint64_t bytes_total = 0;  // 0 while no copy is under way
};

// The window's side of a run; every call comes on the window's thread.
class RunView : public SyncUi {
 public:
  // Before a run's first call.
  virtual void BeginRun() {}
  // The lines added since the last call, in order.
  virtual void AddOutcomeLines(const std::vector<std::string>& lines) = 0;
  void AddOutcomeLine(const std::string& line) final { AddOutcomeLines({line}); }
  // The latest progress since the last call; then the run's remark, when it
  // made one, for the view to show with it.
  virtual void ShowProgress(const RunProgress& progress) = 0;
};

// One engine call on a worker thread beside the window's event loop: the
// one place where the two threads meet. The worker's outcome lines and
// progress reach the view in batches a few times a second; its questions
// and boxes reach it one at a time, in order after the lines before them,
// while the worker waits for the answer. Nothing of the window is touched
// from the worker.
class RunThread : public QObject {
  Q_OBJECT

 public:
  // Runs on the worker with the ui it reports through and the flag that
  // asks it to stop; it must throw nothing.
  using Job = std::function<void(SyncUi& ui, const StopFlag& stop)>;

  RunThread(RunView& view, Job job, QObject* parent = nullptr);
  // Abandons the job and waits for it.
  ~RunThread() override;
  RunThread(const RunThread&) = delete;
  RunThread& operator=(const RunThread&) = delete;

  // Asks the job to end after the file at hand.
  void Stop();
  // Stops the job for someone who no longer wants its outcome: a question
  // still open, or asked from now on, gets no answer from the view, and the
  // job sees its default. Not from within one of its questions.
  void Abandon();

 signals:
  // On the window's thread, after the last line; the worker has ended.
  void finished();

 private:
  class WorkerUi;

  // Window thread: gives the view what the worker gathered.
  void HandOver();
  // Worker thread: runs `question` on the window's thread and waits for it.
  void Ask(const std::function<void()>& question);
  // Window thread: after the worker has ended; while it waits for an answer.
  void End();
  void AnswerQuestion();

  RunView& view_;
  StopFlag stop_{false};
  QTimer* hand_over_timer_;

  std::mutex mutex_;
  std::condition_variable answered_;
  std::vector<std::string> lines_;  // guarded by mutex_
  RunProgress progress_;            // guarded by mutex_
  bool progress_changed_ = false;   // guarded by mutex_
  bool abandoned_ = false;          // guarded by mutex_
  // What the run remarked, shown with its progress to its end; guarded by
  // mutex_.
  std::string remark_;
  // The worker's question while it waits for the answer; guarded by mutex_.
  const std::function<void()>* question_ = nullptr;
  ThreadWake worker_ended_{[this] { End(); }};
  ThreadWake question_waiting_{[this] { AnswerQuestion(); }};

  std::thread worker_;
};

}  // namespace tandemark
