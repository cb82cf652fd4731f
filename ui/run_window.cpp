#include "ui/run_window.h"

#include <QApplication>

#include "engine/sync/messages.h"
#include "ui/desktop.h"
#include "ui/folder1.h"
#include "ui/message_boxes.h"
#include "ui/session_end.h"

namespace tandemark {

int RunWindow(int& argc, char** argv, const AppFiles& files) {
  QApplication app(argc, argv);
  // The name only captions what has no title of its own; a display name would
  // be appended to the window's caption.
  QApplication::setApplicationName(QString::fromLatin1(kApplicationTitle));
  QGuiApplication::setDesktopFileName(QStringLiteral("tandemark"));

  DialogMessageBoxes messages;
  SystemDesktop desktop;
  FormServices services;
  services.messages = &messages;
  services.desktop = &desktop;
  TForm1 form(files, std::move(services));
  const SessionEnd session_end(form);
  form.show();
  return QApplication::exec();
}

}  // namespace tandemark
