#include "ui/desktop.h"

#include <QDesktopServices>
#include <optional>

#include "engine/fs/sftp/sftp_address.h"

namespace tandemark {

QUrl DesktopUrl(const std::string& path) {
  if (!sftp::IsRemoteRoot(path)) return QUrl::fromLocalFile(QString::fromStdString(path));
  const std::optional<sftp::Address> address = sftp::ParseAddress(path);
  if (!address) return QUrl();
  QUrl url;
  url.setScheme(QStringLiteral("sftp"));
  if (!address->user.empty()) {
    url.setUserName(QString::fromStdString(address->user), QUrl::DecodedMode);
  }
  url.setHost(QString::fromStdString(address->host));
  if (address->port != 0) url.setPort(address->port);
  // The login's home keeps the form the address gave it.
  const std::string& where = address->path;
  url.setPath(QString::fromStdString(where.starts_with('~') ? "/" + where : where),
              QUrl::DecodedMode);
  return url;
}

void SystemDesktop::Open(const std::string& path) { QDesktopServices::openUrl(DesktopUrl(path)); }

}  // namespace tandemark
