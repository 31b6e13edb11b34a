#include "about/ui/OpenWebPage.h"

#include <QString>
#include <QUrl>

#include "about/ResourceFactory.h"
#include "about/WebPage.h"
#include "util/ui/OpenUrl.h"

void OpenWebPage(const std::string& address) {
  const TResourceFactory resources;
  const std::string target =
      WebPageTarget(address, resources.Text(rsProductName), resources.Text(rsMakerDomain));
  if (target.empty()) return;
  // The URL checked is the one opened: the same parse, no second reading of the text.
  OpenUrl(QUrl(QString::fromStdString(target), QUrl::StrictMode));
}
