// SPDX-License-Identifier: MIT
#include "backends/qt/qt_url_opener.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

namespace velmora::platform {

bool QtUrlOpener::Open(std::string_view address) {
  const QUrl url(QString::fromUtf8(address.data(), static_cast<qsizetype>(address.size())), QUrl::StrictMode);
  // StrictMode refuses malformed addresses instead of letting Qt repair them, and a relative
  // address with no scheme is refused before the desktop is asked.
  if (!url.isValid() || url.isRelative()) return false;
  return QDesktopServices::openUrl(url);
}

}  // namespace velmora::platform
