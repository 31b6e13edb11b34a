// The folder browser: a modal dialog in which the user picks an existing folder. Tests
// replace it, like the message boxes. UI thread only.
#pragma once

#include <QString>
#include <functional>

class QWidget;

// Answers the chosen folder, or an empty text when the user cancelled. `name` is the
// dialog's object name.
using TFolderChooser = std::function<QString(QWidget* parent, const QString& name,
                                             const QString& caption, const QString& startFolder)>;

// Installs the chooser ChooseFolder uses and returns the one it replaces; an empty
// function brings back the toolkit's folder dialog.
TFolderChooser SetFolderChooser(TFolderChooser chooser);

// Shows the chooser over `parent`, opened at `startFolder`.
QString ChooseFolder(QWidget* parent, const QString& name, const QString& caption,
                     const QString& startFolder);
