#include "ui/run_window.h"

#include <QApplication>

namespace tandemark {

int RunWindow(int& argc, char** argv, const AppFiles& files) {
  QApplication app(argc, argv);
  (void)files;
  return 0;
}

}  // namespace tandemark
