#include "ui/desktop.h"

#include <QDesktopServices>
#include <QUrl>

namespace tandemark {

void SystemDesktop::Open(const std::string& path) {
  QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

}  // namespace tandemark
