// Hands a URL (web page, mailto link, local file or folder) to the desktop's opener: the
// browser, the mail program, the file manager, the file's viewer. When none can be found
// or the opener gives up, the user is told so rather than left with nothing happening.
// Tests replace the opener. UI thread only.
#pragma once

#include <QUrl>
#include <functional>
#include <string>

// Returns false when no handler could be started.
using TUrlOpener = std::function<bool(const QUrl&)>;

// Installs the handler OpenUrl uses and returns the one it replaces; an empty function
// brings back the desktop's handler.
TUrlOpener SetUrlOpener(TUrlOpener opener);

enum class TOpenFailure {
  ofNoProgram,  // no program to open it was found, or the one found could not open it
  ofMissing,    // the local file or folder does not exist
};

// Told on the UI thread why an open failed.
using TOpenFailed = std::function<void(TOpenFailure why)>;

// Opens `url`. False when nothing could be started; `onFailure` has been called then.
// True when the desktop's opener was started: `onFailure` may still be called later, when
// that opener ends without having opened it (the desktop has no program for it). An
// empty `onFailure` shows the standard warning box (OpenFailureText).
bool OpenUrl(const QUrl& url, TOpenFailed onFailure = {});

// The standard text for a URL that could not be opened, naming the kind of program that
// is missing: a file manager for a folder, a web browser for a page, a mail program for
// a mailto link.
std::string OpenFailureText(const QUrl& url, TOpenFailure why);
