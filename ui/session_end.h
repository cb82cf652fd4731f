#pragma once

#include <QObject>

#include "platform/session_signals.h"

class QSocketNotifier;

namespace tandemark {

class TForm1;

// Closes the window as its close button does when the desktop session ends:
// on the session manager's request to save, and on SIGTERM or SIGHUP (what a
// logout or a service stop sends when no session manager asks first). One
// at a time; the signals get their default handling back when it goes.
class SessionEnd : public QObject {
  Q_OBJECT

 public:
  explicit SessionEnd(TForm1& window);
  ~SessionEnd() override;
  SessionEnd(const SessionEnd&) = delete;
  SessionEnd& operator=(const SessionEnd&) = delete;

  // What the session manager's request and the signals do. Returns once the
  // close-time run, if any, has ended: the session must not end before it.
  void EndSession();

 private:
  void SignalArrived();

  TForm1& window_;
  // Ends before ~QObject deletes notifier_, its child: the signals get their
  // default handling back first, and no event loop runs in between.
  platform::SessionSignals signals_;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace tandemark
