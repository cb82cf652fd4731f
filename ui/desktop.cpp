#include "ui/desktop.h"

#include <QDesktopServices>
#include <optional>

#include "engine/roots/root_traits.h"

namespace tandemark {

QUrl DesktopUrl(const std::string& path) {
  const std::optional<DesktopLocation> location = TraitsOf(path).location;
  if (!location) return QUrl();
  if (location->scheme == "file") return QUrl::fromLocalFile(QString::fromStdString(path));
  QUrl url;
  url.setScheme(QString::fromStdString(location->scheme));
  if (!location->user.empty()) {
    url.setUserName(QString::fromStdString(location->user), QUrl::DecodedMode);
  }
  url.setHost(QString::fromStdString(location->host));
  if (location->port != 0) url.setPort(location->port);
  // The login's home keeps the form the address gave it.
  const std::string& where = location->path;
  url.setPath(QString::fromStdString(where.starts_with('~') ? "/" + where : where),
              QUrl::DecodedMode);
  return url;
}

bool SystemDesktop::Open(const std::string& path) {
  return QDesktopServices::openUrl(DesktopUrl(path));
}

}  // namespace tandemark
