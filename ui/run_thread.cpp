/*
 * Runs a job on a worker thread and carries its reports to the view on the window's thread. Lines,
 * progress and remarks gather under mutex_ until the timer, a question or the end of the job hands
 * them over. A question blocks the worker in Ask, which posts a wake; AnswerQuestion runs it on
 * the window's thread and releases the worker. When the job returns, a last wake leads to End,
 * which joins the worker, hands over the rest and emits finished.
 */
#include "ui/run_thread.h"

#include <QTimer>
#include <chrono>
#include <optional>

namespace tandemark {
namespace {

// Often enough to look live, seldom enough that 20,000 lines cost a few
// dozen repaints.
constexpr std::chrono::milliseconds kHandOverInterval(50);

}  // namespace

class RunThread::WorkerUi : public SyncUi {
 public:
  explicit WorkerUi(RunThread& run) : run_(run) {}

  bool ConfirmSelectByModifiedTime(const DifferingFiles& files) override {
    // A run abandoned while it waits skips the file.
    bool yes = false;
    run_.Ask([&] { yes = run_.view_.ConfirmSelectByModifiedTime(files); });
    return yes;
  }
  void ShowSkippingFile(const std::string& source_file) override {
    run_.Ask([&] { run_.view_.ShowSkippingFile(source_file); });
  }
  void ShowFolderCreationFailed(const std::string& folder) override {
    run_.Ask([&] { run_.view_.ShowFolderCreationFailed(folder); });
  }
  void ShowShortNameError(const std::string& path) override {
    run_.Ask([&] { run_.view_.ShowShortNameError(path); });
  }
  bool AcceptUnknownHost(const std::string& host, const std::string& fingerprint) override {
    // Stays false when the run is abandoned, so an unanswered host is refused.
    bool yes = false;
    run_.Ask([&] { yes = run_.view_.AcceptUnknownHost(host, fingerprint); });
    return yes;
  }
  // Held on this stack alone, on its way to the login that wipes it.
  std::optional<std::string> AskSecret(const std::string& prompt) override {
    std::optional<std::string> secret;
    run_.Ask([&] { secret = run_.view_.AskSecret(prompt); });
    return secret;
  }
  void AddOutcomeLine(const std::string& line) override {
    const std::lock_guard lock(run_.mutex_);
    run_.lines_.push_back(line);
  }
  void FileAtHand(const std::string& source_file, int32_t files_viewed, int32_t actions) override {
    const std::lock_guard lock(run_.mutex_);
    // The byte counts return to 0 with each new file, until CopyProgress reports on its copy.
    run_.progress_ = {files_viewed, actions, source_file, 0, 0};
    run_.progress_changed_ = true;
  }
  void CopyProgress(uint64_t done, uint64_t total) override {
    const std::lock_guard lock(run_.mutex_);
    run_.progress_.bytes_done = done;
    run_.progress_.bytes_total = total;
    run_.progress_changed_ = true;
  }
  // Shown with the progress: not a question, so no thread waits for it.
  void Remark(const std::string& text) override {
    const std::lock_guard lock(run_.mutex_);
    // Remarks add up over the run: "a" and then "b" give "a; b".
    run_.remark_ += (run_.remark_.empty() ? "" : "; ") + text;
    run_.progress_changed_ = true;
  }

 private:
  RunThread& run_;
};

RunThread::RunThread(RunView& view, Job job, QObject* parent)
    : QObject(parent), view_(view), hand_over_timer_(new QTimer(this)) {
  connect(hand_over_timer_, &QTimer::timeout, this, &RunThread::HandOver);
  hand_over_timer_->start(kHandOverInterval);
  // Started last, when the members the worker uses are all constructed.
  worker_ = std::thread([this, job = std::move(job)] {
    WorkerUi ui(*this);
    job(ui, stop_);
    worker_ended_.Post();
  });
}

RunThread::~RunThread() {
  Abandon();
  if (worker_.joinable()) worker_.join();
}

void RunThread::Stop() { stop_ = true; }

void RunThread::Abandon() {
  {
    // Set under the mutex, so that Ask cannot miss it between testing its condition and going to
    // sleep.
    const std::lock_guard lock(mutex_);
    abandoned_ = true;
  }
  stop_ = true;
  answered_.notify_all();
}

void RunThread::HandOver() {
  std::vector<std::string> lines;
  RunProgress progress;
  std::string remark;
  bool progress_changed = false;
  {
    const std::lock_guard lock(mutex_);
    lines.swap(lines_);
    progress_changed = progress_changed_;
    progress_changed_ = false;
    if (progress_changed) {
      progress = progress_;
      remark = remark_;
    }
  }
  // The view is called with the mutex released, so the worker can go on reporting meanwhile.
  if (!lines.empty()) view_.AddOutcomeLines(lines);
  if (progress_changed) {
    view_.ShowProgress(progress);
    if (!remark.empty()) view_.Remark(remark);
  }
}

void RunThread::End() {
  worker_.join();
  hand_over_timer_->stop();
  // Nothing can be added after the join, so this takes whatever the last timer step left.
  HandOver();
  emit finished();
}

void RunThread::Ask(const std::function<void()>& question) {
  std::unique_lock lock(mutex_);
  if (abandoned_) return;
  // Points at the caller's own function object, which lives until Ask returns.
  question_ = &question;
  question_waiting_.Post();
  // Waiting releases the mutex, which AnswerQuestion needs; the condition also covers wakes
  // without cause.
  answered_.wait(lock, [&] { return question_ == nullptr || abandoned_; });
  question_ = nullptr;
}

void RunThread::AnswerQuestion() {
  HandOver();
  const std::function<void()>* question = nullptr;
  {
    const std::lock_guard lock(mutex_);
    // An abandoned job's worker no longer waits for the answer.
    if (abandoned_) return;
    // Copied out so the question runs unlocked: a box with its own event loop lets the timer call
    // HandOver, which would deadlock on a held mutex.
    question = question_;
  }
  (*question)();
  {
    const std::lock_guard lock(mutex_);
    // Null is the sign Ask waits for, set only once the question has stored its result.
    question_ = nullptr;
  }
  answered_.notify_all();
}

}  // namespace tandemark
