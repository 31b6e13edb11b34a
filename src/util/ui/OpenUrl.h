// Hands a URL (web page, mailto link, local file) to the desktop's handler: the browser,
// the mail program, the file's viewer. Tests replace the handler. UI thread only.
#pragma once

#include <QUrl>
#include <functional>

// Returns false when no handler could be started.
using TUrlOpener = std::function<bool(const QUrl&)>;

// Installs the handler OpenUrl uses and returns the one it replaces; an empty function
// brings back the desktop's handler.
TUrlOpener SetUrlOpener(TUrlOpener opener);

bool OpenUrl(const QUrl& url);
