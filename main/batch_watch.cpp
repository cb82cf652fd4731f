/*
 * Keeps one stored profile in step by alternating a run with a wait on the folders it reads. The
 * outer loop takes the profile lock, runs, and then counts what changed beyond the run's own
 * writes. The inner loop sleeps until the change watch or the quiet time is due and breaks out
 * when a run is. A stop signal is looked at after each wait and each run.
 */
#include "main/batch_watch.h"

#include <algorithm>
#include <variant>

#include "engine/watch/change_watch.h"
#include "main/batch_mode.h"
#include "settings/profile_lock.h"

namespace tandemark {
namespace {

constexpr std::chrono::milliseconds kLockRetry{200};

// Another run of the profile is waited for, said once, until it ends or a
// stop signal comes.
ProfileLock WaitForLock(const std::string& profile, const std::string& settings_file,
                        std::ostream& err, const platform::StopSignals& signals) {
  std::string told;
  for (;;) {
    std::string holder;
    ProfileLock lock = ProfileLock::Take(settings_file, profile, holder);
    if (holder.empty()) return lock;
    // Told once per holder: if the lock passes from one holder to another, the new one is reported
    // too.
    if (holder != told) {
      err << AlreadyRunningMessage(profile, holder) << std::endl;
      told = holder;
    }
    signals.WaitFor(platform::kNoWaitHandle, kLockRetry);
    // The lock returned here holds nothing, so the caller must look at the signals before it runs.
    if (signals.received() != 0) return {};
  }
}

}  // namespace

int WatchBatch(const std::string& profile_name, const AppFiles& files, std::ostream& out,
               std::ostream& err, const platform::StopSignals& signals) {
  const std::variant<BatchProfile, int> prepared =
      PrepareBatch(profile_name, /*dry_run=*/false, files, err);
  if (const int* status = std::get_if<int>(&prepared)) return *status;
  const BatchProfile& profile = std::get<BatchProfile>(prepared);
  using Clock = std::chrono::steady_clock;
  // Made before the first run, so that changes during it are seen.
  ChangeWatch watch(WatchedFolders(profile.options), CheckIntervalOfEnvironment(), Clock::now());
  QuietTime quiet;
  auto tell_notes = [&] {
    for (const std::string& note : watch.TakeNotes()) {
      out.flush();
      err << note << std::endl;
    }
  };
  for (;;) {
    tell_notes();
    // Without this the old due time would stay in the past and runs would follow each other
    // without a pause.
    quiet.Clear();
    WrittenFiles written;
    {
      // Held for the run alone: between runs a timed --run may have its turn.
      const ProfileLock lock = WaitForLock(profile.name, files.settings_file, err, signals);
      if (signals.received() != 0) return kExitOk;
      RunBatchOnce(profile, files, out, err, &signals.flag(), &written);
    }
    if (signals.received() != 0) return kExitOk;
    if (ChangedBeyond(watch.Take(Clock::now(), /*check_all=*/true), written,
                      profile.options.reset_archive)) {
      quiet.Changed(Clock::now());
    }
    tell_notes();
    for (;;) {
      const Clock::time_point now = Clock::now();
      const std::optional<Clock::time_point> due = quiet.Due();
      if (due && now >= *due) break;
      std::optional<Clock::time_point> wake = watch.NextCheck();
      if (due) wake = wake ? std::min(*wake, *due) : *due;
      std::optional<std::chrono::milliseconds> timeout;
      if (wake) {
        // Rounded up, since 0.4 ms cut to 0 would make the loop spin until the time came; a time
        // already past gives 0.
        timeout = std::max(std::chrono::ceil<std::chrono::milliseconds>(*wake - now),
                           std::chrono::milliseconds(0));
      }
      signals.WaitFor(watch.handle(), timeout);
      if (signals.received() != 0) return kExitOk;
      // Nothing is discounted here, as the full check after the run has already taken in what it
      // wrote.
      if (ChangedBeyond(watch.Take(Clock::now(), /*check_all=*/false), {}, false)) {
        quiet.Changed(Clock::now());
      }
      tell_notes();
    }
  }
}

}  // namespace tandemark
