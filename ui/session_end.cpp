/*
 * Turns a session manager's request and an arriving signal into the same window close, then keeps
 * the caller inside EndSession while the window is still visible and working.
 */
#include "ui/session_end.h"

#include <QGuiApplication>
#include <QSocketNotifier>

#include "ui/folder1.h"

namespace tandemark {

SessionEnd::SessionEnd(TForm1& window) : window_(window) {
  connect(qApp, &QGuiApplication::commitDataRequest, this, [this] { EndSession(); });
  if (!signals_.ok()) return;
  notifier_ = new QSocketNotifier(signals_.handle(), QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &SessionEnd::SignalArrived);
}

SessionEnd::~SessionEnd() = default;

void SessionEnd::EndSession() {
  window_.close();
  // A close under way waits for its runs with the window still shown.
  while (window_.isVisible() && window_.Working()) {
    // Sleeps until an event comes instead of spinning, while the runs' queued wakes still get
    // through.
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
}

void SessionEnd::SignalArrived() {
  signals_.Take();
  EndSession();
}

}  // namespace tandemark
