#pragma once

namespace tandemark::platform {

// The signals that end a desktop session when no session manager asks first
// (SIGTERM and SIGHUP on Linux, as a logout or a service stop sends them):
// while this object lives they no longer end the process but make handle()
// readable. One at a time; the signals get their default handling back when
// it goes.
class SessionSignals {
 public:
  SessionSignals();
  ~SessionSignals();
  SessionSignals(const SessionSignals&) = delete;
  SessionSignals& operator=(const SessionSignals&) = delete;

  // False when the signals could not be caught: they keep their default
  // handling then.
  bool ok() const;
  // Readable once a signal has come, for the event loop to watch: a file
  // descriptor on Linux.
  int handle() const;
  // Takes the signals that have come, so that handle() is no longer readable.
  void Take();
};

}  // namespace tandemark::platform
