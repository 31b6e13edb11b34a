// The program's own icon, drawn from the SVG that is also installed for the desktop's
// launchers. UI thread only (needs a QGuiApplication).
#pragma once

#include <QIcon>

// The icon at the sizes window managers and the About box ask for; a null icon only when
// the picture cannot be read, which a test guards against.
QIcon LorvaneIcon();
