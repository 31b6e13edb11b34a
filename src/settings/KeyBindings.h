// The keys of the window's practice commands as the user chose them: each command's
// default key, the key it has now, the refusal of a key another command already has, and
// section "Keys" of the settings file, where a command's key is stored under the command's
// name. Keys are text in the portable form of Qt's key sequences ("Ctrl+Left", "B",
// "Shift+Space"); empty text means no key. Only keys that differ from their default are
// stored, so a default changed by a later version reaches every user who kept it.
//
// Threads: UI thread only, like the settings store.
#pragma once

#include <optional>
#include <string>
#include <vector>

class TConfiguration;

// One command that answers a key.
struct TKeyAction {
  std::string Name;        // the command's objectName, its key's name in section "Keys"
  std::string Caption;     // what the user calls it ("Move Begin > 1 s Earlier")
  std::string DefaultKey;  // in KeyText's form; empty: none
  // A command whose key is not the user's to change here (F1 for the manual): no other
  // command may take its key.
  bool Fixed = false;
  bool operator==(const TKeyAction&) const = default;
};

// `text` as one key in the portable form, any spelling of it (case, the order of the
// modifiers) giving the same text; empty text is no key and stays empty. Nothing for
// text that is not one usable key: no key at all ("Ctrl+Foo"), two keys one after the
// other ("Ctrl+A, B"), a modifier alone ("Shift"), or Tab, which moves the focus.
std::optional<std::string> KeyText(const std::string& text);
// A modifier pressed alone (or a key the layout does not name): not yet a key.
bool IsModifierKey(int key);

class TKeyBindings {
 public:
  enum class TChange {
    kcSet,        // the command has the key now (or had it already)
    kcTaken,      // another command has it; nothing changed
    kcUnusable,   // not a key a command can have (see KeyText); nothing changed
    kcFixed,      // the command's key cannot be changed; nothing changed
    kcNoCommand,  // no command of that name
  };

  // Every command at its default key. Should two defaults be one key, the first command
  // has it and the later one none.
  explicit TKeyBindings(std::vector<TKeyAction> actions);

  const std::vector<TKeyAction>& Actions() const { return FActions; }
  // The command's key now, in KeyText's form; empty for none and for no such command.
  std::string Key(const std::string& name) const;
  // The caption of the command that has `key` now (in any spelling), if one has.
  std::optional<std::string> Holder(const std::string& key) const;

  // Gives `name` the key `key` (any spelling; empty: none). When another command has it,
  // `holder` is set to that command's caption.
  TChange SetKey(const std::string& name, const std::string& key, std::string* holder = nullptr);
  // Gives the command its default key, refused as SetKey refuses it when another command
  // has that key now.
  TChange ResetKey(const std::string& name, std::string* holder = nullptr);
  // Every command at its default key.
  void ResetAll();

  // The keys stored in section "Keys" of `settings`. A stored key chosen by the user comes
  // before a default: a command whose stored text is not a usable key, or is a key an
  // earlier command or a fixed one has, keeps its default; a command without a stored key
  // has its default unless a stored key took it, and then none. Keys of names no command
  // has are left alone.
  void Read(const TConfiguration& settings);
  // Stores every changeable command's key that differs from its default and takes out the
  // stored key of every one at its default; other names in section "Keys" stay. Only the
  // store in memory changes (see TConfiguration::Save).
  void Write(TConfiguration& settings) const;

 private:
  std::optional<size_t> Find(const std::string& name) const;
  // The command other than `except` that has `key` (not empty) now.
  std::optional<size_t> HolderOf(const std::string& key, std::optional<size_t> except) const;
  TChange Bind(size_t index, const std::string& key, std::string* holder);

  std::vector<TKeyAction> FActions;
  std::vector<std::string> FKeys;  // one per command, same order
};
