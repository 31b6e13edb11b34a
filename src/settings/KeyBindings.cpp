/*
 * Keeps one key per command in Qt's portable text, with no key held by two commands. The
 * constructor and ResetAll give each command its default. Read rebuilds the keys from a
 * TConfiguration in three passes (fixed keys, stored choices, then defaults), and Write stores
 * back only keys that differ from their default. SetKey and ResetKey both go through Bind, which
 * refuses fixed commands, unusable keys and keys that another command holds. An empty key means no
 * key and never clashes with anything.
 */
#include "settings/KeyBindings.h"

#include <QKeySequence>
#include <QString>
#include <utility>

#include "settings/Configuration.h"

// True for a key that is only a modifier or unknown: a combination of these alone has no key to
// press, so KeyText refuses it.
bool IsModifierKey(int key) {
  switch (key) {
    case Qt::Key_unknown:
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
      return true;
    default:
      return false;
  }
}

// The normal spelling of `text`: an empty text stays empty (no key), and nothing comes back when
// the text is not exactly one combination or its key cannot be bound.
std::optional<std::string> KeyText(const std::string& text) {
  if (text.empty()) return std::string();
  const QKeySequence sequence =
      QKeySequence::fromString(QString::fromStdString(text), QKeySequence::PortableText);
  // Two chords such as "Ctrl+K, Ctrl+C" are refused, and so is text that parses to no chord at
  // all.
  if (sequence.count() != 1) return std::nullopt;
  // The keypad's digits and signs are the same keys as the others to the window's
  // shortcuts.
  const QKeyCombination combination(sequence[0].keyboardModifiers() & ~Qt::KeypadModifier,
                                    sequence[0].key());
  if (IsModifierKey(combination.key())) return std::nullopt;
  switch (combination.key()) {
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    // Tab moves the focus from control to control: a command on it would leave the
    // keyboard user no way out of the list.
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      return std::nullopt;
    default:
      break;
  }
  // Writing the combination back out gives every spelling of the same key one text, so HolderOf
  // can find clashes by plain string comparison; a keypad Ctrl+5 comes out the same as Ctrl+5.
  const QString normal = QKeySequence(combination).toString(QKeySequence::PortableText);
  if (normal.isEmpty()) return std::nullopt;
  return normal.toStdString();
}

TKeyBindings::TKeyBindings(std::vector<TKeyAction> actions) : FActions(std::move(actions)) {
  ResetAll();
}

std::optional<size_t> TKeyBindings::Find(const std::string& name) const {
  for (size_t i = 0; i < FActions.size(); ++i)
    if (FActions[i].Name == name) return i;
  return std::nullopt;
}

// An empty key is never held, so any number of commands may have none; `except` passes over the
// command being bound.
std::optional<size_t> TKeyBindings::HolderOf(const std::string& key,
                                             std::optional<size_t> except) const {
  if (key.empty()) return std::nullopt;
  for (size_t i = 0; i < FKeys.size(); ++i)
    if (i != except && FKeys[i] == key) return i;
  return std::nullopt;
}

std::string TKeyBindings::Key(const std::string& name) const {
  const auto index = Find(name);
  return index ? FKeys[*index] : std::string();
}

std::optional<std::string> TKeyBindings::Holder(const std::string& key) const {
  const auto normal = KeyText(key);
  if (!normal) return std::nullopt;
  const auto index = HolderOf(*normal, std::nullopt);
  if (!index) return std::nullopt;
  return FActions[*index].Caption;
}

TKeyBindings::TChange TKeyBindings::Bind(size_t index, const std::string& key,
                                         std::string* holder) {
  // A fixed command keeps its default whatever is asked, even the reset.
  if (FActions[index].Fixed) return TChange::kcFixed;
  const auto normal = KeyText(key);
  if (!normal) return TChange::kcUnusable;
  if (const auto other = HolderOf(*normal, index)) {
    if (holder) *holder = FActions[*other].Caption;
    return TChange::kcTaken;
  }
  FKeys[index] = *normal;
  return TChange::kcSet;
}

TKeyBindings::TChange TKeyBindings::SetKey(const std::string& name, const std::string& key,
                                           std::string* holder) {
  const auto index = Find(name);
  if (!index) return TChange::kcNoCommand;
  return Bind(*index, key, holder);
}

TKeyBindings::TChange TKeyBindings::ResetKey(const std::string& name, std::string* holder) {
  const auto index = Find(name);
  if (!index) return TChange::kcNoCommand;
  return Bind(*index, FActions[*index].DefaultKey, holder);
}

void TKeyBindings::ResetAll() {
  FKeys.assign(FActions.size(), std::string());
  for (size_t i = 0; i < FActions.size(); ++i) {
    // The commands are handled in list order: when two defaults are the same, the first command
    // gets the key and the later one is left with none.
    const std::string key = KeyText(FActions[i].DefaultKey).value_or(std::string());
    if (!HolderOf(key, i)) FKeys[i] = key;
  }
}

void TKeyBindings::Read(const TConfiguration& settings) {
  FKeys.assign(FActions.size(), std::string());
  // First the fixed keys and the user's own choices, in the commands' order...
  std::vector<bool> chosen(FActions.size(), false);
  for (size_t i = 0; i < FActions.size(); ++i) {
    if (FActions[i].Fixed) {
      FKeys[i] = KeyText(FActions[i].DefaultKey).value_or(std::string());
      chosen[i] = true;
    }
  }
  for (size_t i = 0; i < FActions.size(); ++i) {
    if (chosen[i]) continue;
    const auto stored = settings.GetKey(FActions[i].Name);
    if (!stored) continue;
    const auto key = KeyText(*stored);
    // A stored key that a fixed command or an earlier choice already holds is dropped; chosen
    // stays false, so this command falls to the defaults pass and may still get its own default.
    if (!key || HolderOf(*key, i)) continue;
    FKeys[i] = *key;
    chosen[i] = true;
  }
  // ...then the defaults, where no choice took them: a command a later version adds
  // never takes a key from one the user set.
  for (size_t i = 0; i < FActions.size(); ++i) {
    if (chosen[i]) continue;
    const std::string key = KeyText(FActions[i].DefaultKey).value_or(std::string());
    if (!HolderOf(key, i)) FKeys[i] = key;
  }
}

void TKeyBindings::Write(TConfiguration& settings) const {
  for (size_t i = 0; i < FActions.size(); ++i) {
    if (FActions[i].Fixed) continue;
    // A key equal to the default is removed from the store rather than written, so the command
    // keeps following its default.
    if (FKeys[i] == KeyText(FActions[i].DefaultKey).value_or(std::string()))
      settings.ResetKey(FActions[i].Name);
    else
      settings.SetKey(FActions[i].Name, FKeys[i]);
  }
}
