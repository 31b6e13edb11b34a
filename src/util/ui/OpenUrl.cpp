#include "util/ui/OpenUrl.h"

#include <QDesktopServices>
#include <utility>

namespace {

// The one seam, like the message boxes'; empty means the desktop's handler.
TUrlOpener& CurrentOpener() {
  static TUrlOpener opener;
  return opener;
}

}  // namespace

TUrlOpener SetUrlOpener(TUrlOpener opener) {
  return std::exchange(CurrentOpener(), std::move(opener));
}

bool OpenUrl(const QUrl& url) {
  if (CurrentOpener()) return CurrentOpener()(url);
  return QDesktopServices::openUrl(url);
}
