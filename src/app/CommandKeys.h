// The window's commands as the key bindings (settings/KeyBindings.h) know them. The
// commands whose keys the user may change are those of one menu (the Playback menu), found
// there with the keys they were made with as their defaults, so a command added to that
// menu comes along by itself; the keys of every other menu of the window, and of its own
// shortcuts, are fixed, and no changeable command may take one. UI thread only.
#pragma once

#include <vector>

#include "settings/KeyBindings.h"

class QAction;
class QMainWindow;
class QMenu;

// Every command of `menu` and of its submenus, in menu order; no separators, no submenus.
std::vector<QAction*> MenuCommands(const QMenu& menu);

// The commands of `changeable` that have a key now, with their captions ("Move Begin >
// 1 s Earlier") and those keys as their defaults, then the fixed keys of `window`'s other
// menus ("Help > Online Manual") and shortcuts. Called once, before any stored key is
// applied.
std::vector<TKeyAction> CommandKeyActions(const QMainWindow& window, const QMenu& changeable);

// Gives every command of `changeable` that `keys` knows its key there (none when it has
// none).
void ApplyCommandKeys(const TKeyBindings& keys, const QMenu& changeable);
