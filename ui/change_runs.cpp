#include "ui/change_runs.h"

#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <chrono>

namespace tandemark {
namespace {

SteadyTime Now() { return std::chrono::steady_clock::now(); }

}  // namespace

ChangeRuns::ChangeRuns(QObject* parent) : QObject(parent), timer_(new QTimer(this)) {
  timer_->setSingleShot(true);
  connect(timer_, &QTimer::timeout, this, &ChangeRuns::OnTimer);
}

ChangeRuns::~ChangeRuns() = default;

void ChangeRuns::Watch(const std::vector<std::string>& folders) {
  if (watch_ && watch_->folders() == folders) return;
  Stop();
  watch_ = std::make_unique<ChangeWatch>(folders, CheckIntervalOfEnvironment(), Now());
  notifier_ = new QSocketNotifier(watch_->handle(), QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &ChangeRuns::Look);
  TellNotes();
  Schedule();
}

void ChangeRuns::Stop() {
  delete notifier_;
  notifier_ = nullptr;
  watch_.reset();
  timer_->stop();
  quiet_.Clear();
  during_run_ = {};
}

void ChangeRuns::RunStarted(bool syncs) {
  if (!watch_) return;
  running_ = true;
  if (syncs) quiet_.Clear();
  Schedule();
}

void ChangeRuns::RunEnded(const WrittenFiles& written, bool stamps) {
  running_ = false;
  if (!watch_) return;
  Changes changes = std::exchange(during_run_, {});
  changes.Merge(watch_->Take(Now(), /*check_all=*/true));
  if (ChangedBeyond(changes, written, stamps)) quiet_.Changed(Now());
  TellNotes();
  Schedule();
}

void ChangeRuns::Look() {
  if (!watch_) return;
  const Changes changes = watch_->Take(Now(), /*check_all=*/false);
  if (running_) {
    during_run_.Merge(changes);
  } else if (ChangedBeyond(changes, {}, false)) {
    quiet_.Changed(Now());
  }
  TellNotes();
  Schedule();
}

void ChangeRuns::OnTimer() {
  Look();
  const std::optional<SteadyTime> when = quiet_.Due();
  if (running_ || !when || Now() < *when) return;
  quiet_.Clear();
  Schedule();
  emit due();
}

void ChangeRuns::Schedule() {
  std::optional<SteadyTime> wake = watch_ ? watch_->NextCheck() : std::nullopt;
  // A run due during a run waits for its end.
  if (const std::optional<SteadyTime> when = quiet_.Due(); when && !running_) {
    wake = wake ? std::min(*wake, *when) : *when;
  }
  if (!wake) {
    timer_->stop();
    return;
  }
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*wake - Now());
  timer_->start(std::max(wait, std::chrono::milliseconds(0)));
}

void ChangeRuns::TellNotes() {
  for (const std::string& note : watch_->TakeNotes()) emit noted(QString::fromStdString(note));
}

}  // namespace tandemark
