// The options dialog's "Keys" page: each command whose key the user may change, with its
// key. A key pressed in the key field goes to the command chosen in the list; a key
// another command has is refused there with a word naming that command, and nothing
// changes. "None" takes the command's key away, "Default" gives it back its own, "All
// Defaults" every command. The page holds its keys until it is loaded again; storing
// them is the dialog's OK. UI thread only.
#pragma once

#include <QWidget>
#include <string>
#include <vector>

#include "settings/KeyBindings.h"

class QKeyCombination;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class TConfiguration;

class TKeysPage : public QWidget {
  Q_OBJECT

 public:
  explicit TKeysPage(QWidget* parent = nullptr);

  // The commands listed, at their default keys; the fixed ones are not listed, but their
  // keys are refused to the others.
  void SetActions(std::vector<TKeyAction> actions);
  // The keys `settings` holds; the first command chosen, no word shown.
  void Load(const TConfiguration& settings);
  // The keys, to the store in memory.
  void Store(TConfiguration& settings) const;

  // The key pressed in the key field, for the chosen command.
  void edtKeyPress(QKeyCombination key);
  void btnKeyNoneClick();
  void btnKeyDefaultClick();
  void btnKeysDefaultClick();

 private:
  void ShowKeys();
  void ShowChosenKey();
  // The name of the command chosen in the list; empty when none is.
  std::string Chosen() const;
  // Shows what became of a change of the chosen command's key to `key`.
  void Changed(TKeyBindings::TChange result, const std::string& key, const std::string& holder);

  TKeyBindings FKeys{std::vector<TKeyAction>()};

  QLabel* lblKeysHint;
  QTreeWidget* lvKeys;
  QLabel* lblKey;
  QLineEdit* edtKey;
  QPushButton* btnKeyNone;
  QPushButton* btnKeyDefault;
  QPushButton* btnKeysDefault;
  QLabel* lblKeyProblem;
};
