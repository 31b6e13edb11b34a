/*
 * Walks menus recursively to list their commands with readable captions, then builds the key
 * bindings' table. The table holds the changeable menu's named commands with their current keys as
 * defaults, followed by fixed entries for the other menu bar menus and the window's QShortcuts.
 * ApplyCommandKeys later writes stored keys back onto the changeable menu's actions by object
 * name. Keys are compared and stored as portable text.
 */
#include "app/CommandKeys.h"

#include <QAction>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <string>

namespace {

// A menu's text as the user reads it: "Play/Pa&use" is "Play/Pause", "&&" one "&".
std::string Caption(const QString& text) {
  QString caption;
  for (qsizetype i = 0; i < text.size(); ++i) {
    // An ampersand before another character is dropped and that character kept, so "&&Go" gives
    // "&Go"; a lone trailing "&" stays.
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    caption += text[i];
  }
  return caption.toStdString();
}

// Portable text does not follow the system's language, so a stored key reads the same on every
// system.
std::string PortableKey(const QKeySequence& key) {
  return key.toString(QKeySequence::PortableText).toStdString();
}

struct TFound {
  QAction* Action;
  std::string Caption;  // with the submenus' captions before it
};

void Walk(const QMenu& menu, const std::string& prefix, std::vector<TFound>& found) {
  for (QAction* action : menu.actions()) {
    if (action->isSeparator()) continue;
    if (const QMenu* sub = action->menu()) {
      // A submenu adds its title and " > " to the prefix and is not itself a command.
      Walk(*sub, prefix + Caption(sub->title()) + " > ", found);
      continue;
    }
    found.push_back({action, prefix + Caption(action->text())});
  }
}

std::vector<TFound> Commands(const QMenu& menu, const std::string& prefix) {
  std::vector<TFound> found;
  Walk(menu, prefix, found);
  return found;
}

}  // namespace

std::vector<QAction*> MenuCommands(const QMenu& menu) {
  std::vector<QAction*> actions;
  for (const TFound& found : Commands(menu, {})) actions.push_back(found.Action);
  return actions;
}

std::vector<TKeyAction> CommandKeyActions(const QMainWindow& window, const QMenu& changeable) {
  std::vector<TKeyAction> actions;
  for (const TFound& found : Commands(changeable, {}))
    // A command without a name could not be stored.
    if (!found.Action->shortcut().isEmpty() && !found.Action->objectName().isEmpty())
      actions.push_back({found.Action->objectName().toStdString(), found.Caption,
                         PortableKey(found.Action->shortcut())});
  const auto fixed = [&actions](const QString& name, const std::string& caption,
                                const QKeySequence& key) {
    if (!key.isEmpty()) actions.push_back({name.toStdString(), caption, PortableKey(key), true});
  };
  if (const QMenuBar* bar = window.menuBar()) {
    for (const QAction* top : bar->actions()) {
      const QMenu* menu = top->menu();
      // The changeable menu is skipped, so its commands are not listed again as fixed.
      if (!menu || menu == &changeable) continue;
      for (const TFound& found : Commands(*menu, Caption(menu->title()) + " > "))
        fixed(found.Action->objectName(), found.Caption, found.Action->shortcut());
    }
  }
  // findChildren searches the whole window tree; a shortcut without a What's This text gets a
  // generic caption.
  for (const QShortcut* shortcut : window.findChildren<QShortcut*>())
    fixed(shortcut->objectName(),
          shortcut->whatsThis().isEmpty() ? "a key of the window"
                                          : shortcut->whatsThis().toStdString(),
          shortcut->key());
  return actions;
}

void ApplyCommandKeys(const TKeyBindings& keys, const QMenu& changeable) {
  for (QAction* action : MenuCommands(changeable)) {
    const std::string name = action->objectName().toStdString();
    // Each command is matched by object name against every known entry; fixed entries are never
    // rewritten.
    for (const TKeyAction& known : keys.Actions())
      // A key left at its default keeps the command's other keys (Ctrl++ beside Ctrl+=).
      if (!known.Fixed && known.Name == name && keys.Key(name) != PortableKey(action->shortcut()))
        action->setShortcut(QKeySequence::fromString(QString::fromStdString(keys.Key(name)),
                                                     QKeySequence::PortableText));
  }
}
