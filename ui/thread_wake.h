#pragma once

#include <QObject>
#include <functional>
#include <utility>

namespace tandemark {

// Lets a worker thread wake the window's thread: each Post() runs the
// handler there, queued, and never after this object is gone. Nothing
// travels with it: what the worker hands over goes through a mutex or the
// worker's join, which ThreadSanitizer sees, and not through Qt's event
// queue, whose locks it cannot see. A worker walks only this object's one
// connection, so it never ends up releasing a connection of the window's.
class ThreadWake : public QObject {
  Q_OBJECT

 public:
  // On the window's thread.
  explicit ThreadWake(std::function<void()> handler) {
    connect(this, &ThreadWake::posted, this, std::move(handler), Qt::QueuedConnection);
  }

  // On the worker.
  void Post() { emit posted(QPrivateSignal()); }

 signals:
  void posted(QPrivateSignal);
};

}  // namespace tandemark
