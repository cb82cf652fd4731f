#include "ui/session_end.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QSocketNotifier>
#include <cerrno>

#include "ui/folder1.h"

namespace tandemark {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP};

// A signal handler may do little more than write(): the byte wakes the event
// loop, which closes the window there.
int signal_pipe[2] = {-1, -1};

void OnSignal(int) {
  const int saved_errno = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = write(signal_pipe[1], &byte, 1);
  errno = saved_errno;
}

}  // namespace

SessionEnd::SessionEnd(TForm1& window) : window_(window) {
  connect(qApp, &QGuiApplication::commitDataRequest, this, [this] { EndSession(); });
  if (pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  notifier_ = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &SessionEnd::SignalArrived);
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal_number : kSignals) sigaction(signal_number, &action, nullptr);
}

SessionEnd::~SessionEnd() {
  if (notifier_ == nullptr) return;
  for (const int signal_number : kSignals) signal(signal_number, SIG_DFL);
  delete notifier_;
  close(signal_pipe[0]);
  close(signal_pipe[1]);
  signal_pipe[0] = signal_pipe[1] = -1;
}

void SessionEnd::EndSession() {
  window_.close();
  // A close under way waits for its runs with the window still shown.
  while (window_.isVisible() && window_.Working()) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
}

void SessionEnd::SignalArrived() {
  char bytes[16];
  while (read(signal_pipe[0], bytes, sizeof bytes) > 0) {
  }
  EndSession();
}

}  // namespace tandemark
