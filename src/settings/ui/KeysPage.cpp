/*
 * Builds the Keys page of the options dialog and passes each user action on it to the TKeyBindings
 * held in FKeys, which alone decides whether a key change is made. A key pressed in TKeyField
 * reaches edtKeyPress as a key combination, is turned into portable text and handed to SetKey. The
 * buttons go to SetKey with no key, to ResetKey or to ResetAll. Each path ends in Changed, which
 * shows the outcome in lblKeyProblem and redraws every row from FKeys. SetActions must come before
 * Load, because until then FKeys holds no command for Read to give a key to.
 */
#include "settings/ui/KeysPage.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyCombination>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <functional>
#include <utility>

#include "settings/Configuration.h"

namespace {

// Sets the object name and hands back the same pointer with its own type, so a widget can be
// created, named and assigned in one expression.
template <typename T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(name);
  return widget;
}

// A key as the user reads it; "None" for no key.
QString KeyCaption(const std::string& key) {
  if (key.empty()) return "None";
  // Parses the stored portable text and shows it in the platform's native spelling, so the stored
  // form and the shown form can differ.
  return QKeySequence::fromString(QString::fromStdString(key), QKeySequence::PortableText)
      .toString(QKeySequence::NativeText);
}

// Takes the next key pressed, modifiers with it, instead of typing it; a modifier alone is
// no key yet. Tab and Shift+Tab still move the focus and Esc still closes the dialog, so
// the keyboard user is never caught in it.
class TKeyField : public QLineEdit {
 public:
  TKeyField(std::function<void(QKeyCombination)> onKey, QWidget* parent)
      : QLineEdit(parent), FOnKey(std::move(onKey)) {
    setReadOnly(true);
    setPlaceholderText("Press a key");
  }

 protected:
  bool event(QEvent* event) override {
    // Before the dialog's own keys (a button's Alt+letter) can take it.
    if (event->type() == QEvent::ShortcutOverride && Takes(*static_cast<QKeyEvent*>(event))) {
      event->accept();
      return true;
    }
    return QLineEdit::event(event);
  }
  void keyPressEvent(QKeyEvent* event) override {
    if (!Takes(*event)) {
      QLineEdit::keyPressEvent(event);
      return;
    }
    event->accept();
    // The event is still accepted, so a lone Ctrl or Shift neither types nor reaches the dialog,
    // and the field keeps waiting for the full combination.
    if (IsModifierKey(event->key())) return;
    // The keypad's keys are the others to the window's shortcuts, and a key typed with the
    // layout's second group (AltGr's) is its character.
    FOnKey(QKeyCombination(event->modifiers() & ~(Qt::KeypadModifier | Qt::GroupSwitchModifier),
                           Qt::Key(event->key())));
  }

 private:
  // True for every key the field records; false only for Tab, Backtab and Escape, which go to the
  // ordinary line-edit handling.
  static bool Takes(const QKeyEvent& event) {
    return event.key() != Qt::Key_Tab && event.key() != Qt::Key_Backtab &&
           event.key() != Qt::Key_Escape;
  }

  std::function<void(QKeyCombination)> FOnKey;
};

}  // namespace

TKeysPage::TKeysPage(QWidget* parent) : QWidget(parent) {
  lblKeysHint =
      Named(new QLabel("Choose a command, then press its new key in the Key field.", this),
            "lblKeysHint");
  lvKeys = Named(new QTreeWidget(this), "lvKeys");
  lvKeys->setColumnCount(2);
  lvKeys->setHeaderLabels({"Command", "Key"});
  lvKeys->setRootIsDecorated(false);
  lvKeys->setUniformRowHeights(true);
  lvKeys->setAllColumnsShowFocus(true);
  lvKeys->setMinimumSize(300, 200);
  lvKeys->header()->setStretchLastSection(false);
  lvKeys->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  lvKeys->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  lblKey = Named(new QLabel("Key:", this), "lblKey");
  // The lambda captures this page, so every key taken by the field is routed to edtKeyPress for
  // the command chosen at that moment.
  edtKey = Named(new TKeyField([this](QKeyCombination key) { edtKeyPress(key); }, this), "edtKey");
  // Wide enough for a long combination in the current font, plus 16 pixels of margin.
  edtKey->setMinimumWidth(edtKey->fontMetrics().horizontalAdvance("Ctrl+Alt+Shift+Right") + 16);
  lblKey->setBuddy(edtKey);
  btnKeyNone = Named(new QPushButton("None", this), "btnKeyNone");
  btnKeyNone->setToolTip("Take the command's key away");
  btnKeyDefault = Named(new QPushButton("Default", this), "btnKeyDefault");
  btnKeyDefault->setToolTip("Give the command its own key again");
  btnKeysDefault = Named(new QPushButton("All Defaults", this), "btnKeysDefault");
  btnKeysDefault->setToolTip("Give every command its own key again");
  // With auto-default off, Enter pressed in the dialog does not click None or Default and silently
  // change a key.
  for (QPushButton* button : {btnKeyNone, btnKeyDefault, btnKeysDefault}) {
    button->setAutoDefault(false);
    button->setDefault(false);
  }
  lblKeyProblem = Named(new QLabel(this), "lblKeyProblem");
  lblKeyProblem->setWordWrap(true);
  // Keeps room for a two-line message whether or not one is shown.
  lblKeyProblem->setMinimumHeight(2 * lblKeyProblem->fontMetrics().lineSpacing());
  lblKeyProblem->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  QPalette red = lblKeyProblem->palette();
  red.setColor(QPalette::WindowText, Qt::red);
  lblKeyProblem->setPalette(red);

  auto* keyRow = new QHBoxLayout;
  keyRow->addWidget(lblKey);
  keyRow->addWidget(edtKey);
  keyRow->addWidget(btnKeyNone);
  keyRow->addWidget(btnKeyDefault);
  keyRow->addStretch(1);
  keyRow->addWidget(btnKeysDefault);
  auto* page = new QVBoxLayout(this);
  page->addWidget(lblKeysHint);
  page->addWidget(lvKeys, 1);
  page->addLayout(keyRow);
  page->addWidget(lblKeyProblem);

  // Moving to another command clears the message left by the previous one before its key is shown.
  connect(lvKeys, &QTreeWidget::currentItemChanged, this, [this] {
    lblKeyProblem->clear();
    ShowChosenKey();
  });
  // A double-click or Enter on a command is the wish to give it a key.
  connect(lvKeys, &QTreeWidget::itemActivated, edtKey, [this] { edtKey->setFocus(); });
  connect(btnKeyNone, &QPushButton::clicked, this, &TKeysPage::btnKeyNoneClick);
  connect(btnKeyDefault, &QPushButton::clicked, this, &TKeysPage::btnKeyDefaultClick);
  connect(btnKeysDefault, &QPushButton::clicked, this, &TKeysPage::btnKeysDefaultClick);
}

void TKeysPage::SetActions(std::vector<TKeyAction> actions) {
  // Replaces every binding, so each command starts at its default key until Load reads the stored
  // ones.
  FKeys = TKeyBindings(std::move(actions));
  lvKeys->clear();
  for (const TKeyAction& action : FKeys.Actions()) {
    // Fixed commands get no row, yet they stay in FKeys, and that is where their keys are refused
    // to the others.
    if (action.Fixed) continue;
    auto* item = new QTreeWidgetItem(lvKeys);
    item->setText(0, QString::fromStdString(action.Caption));
    // The command's name goes in UserRole and is how Chosen, ShowKeys and the buttons find the
    // command again, independent of the caption.
    item->setData(0, Qt::UserRole, QString::fromStdString(action.Name));
    // A default that KeyText cannot read becomes empty here and is shown as "None".
    item->setToolTip(1, "Default: " + KeyCaption(KeyText(action.DefaultKey).value_or("")));
  }
  ShowKeys();
  // With no listed command, topLevelItem(0) is null, so nothing is chosen and ShowChosenKey
  // disables the key controls.
  lvKeys->setCurrentItem(lvKeys->topLevelItem(0));
}

void TKeysPage::Load(const TConfiguration& settings) {
  // Read replaces the bindings held in memory, so any unsaved change made on the page earlier is
  // dropped.
  FKeys.Read(settings);
  ShowKeys();
  lvKeys->setCurrentItem(lvKeys->topLevelItem(0));
  lvKeys->scrollToTop();
  lblKeyProblem->clear();
}

void TKeysPage::Store(TConfiguration& settings) const {
  FKeys.Write(settings);
}

std::string TKeysPage::Chosen() const {
  const QTreeWidgetItem* item = lvKeys->currentItem();
  // Empty when no row is current; every button handler and edtKeyPress treat that as nothing to
  // do.
  return item ? item->data(0, Qt::UserRole).toString().toStdString() : std::string();
}

void TKeysPage::ShowKeys() {
  for (int i = 0; i < lvKeys->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = lvKeys->topLevelItem(i);
    // Every row is redrawn, because one change can also take the key from another command, for
    // example when defaults are reset.
    item->setText(1, KeyCaption(FKeys.Key(item->data(0, Qt::UserRole).toString().toStdString())));
  }
  ShowChosenKey();
}

void TKeysPage::ShowChosenKey() {
  const std::string name = Chosen();
  const std::string key = FKeys.Key(name);
  // An empty text lets the placeholder "Press a key" show for a command with no key.
  edtKey->setText(key.empty() ? QString() : KeyCaption(key));
  // All Defaults is left out of this loop and stays enabled when no command is chosen.
  for (QWidget* control : std::initializer_list<QWidget*>{edtKey, btnKeyNone, btnKeyDefault})
    control->setEnabled(!name.empty());
}

void TKeysPage::Changed(TKeyBindings::TChange result, const std::string& key,
                        const std::string& holder) {
  switch (result) {
    case TKeyBindings::TChange::kcSet:
      lblKeyProblem->clear();
      break;
    case TKeyBindings::TChange::kcTaken:
      lblKeyProblem->setText(KeyCaption(key) + " is already the key of \"" +
                             QString::fromStdString(holder) +
                             "\": give that command another key first.");
      break;
    // Covers kcUnusable, kcFixed and kcNoCommand alike with a single message.
    default:
      lblKeyProblem->setText(KeyCaption(key) + " cannot be the key of a command.");
      break;
  }
  // Runs for refusals too, so the field goes back to the command's key from FKeys in place of what
  // was just pressed.
  ShowKeys();
}

void TKeysPage::edtKeyPress(QKeyCombination key) {
  const std::string name = Chosen();
  if (name.empty()) return;
  // For example, Ctrl held with the Left arrow gives "Ctrl+Left", the form SetKey and KeyText
  // expect.
  const std::string text = QKeySequence(key).toString(QKeySequence::PortableText).toStdString();
  std::string holder;
  const auto result = FKeys.SetKey(name, text, &holder);
  // The message shows the normalized key when KeyText accepts the text, and otherwise the raw
  // portable text that was refused.
  Changed(result, KeyText(text).value_or(text), holder);
}

void TKeysPage::btnKeyNoneClick() {
  const std::string name = Chosen();
  // Passes empty text, which means no key, so no other command can already hold it; the message is
  // just cleared.
  if (!name.empty()) Changed(FKeys.SetKey(name, {}), {}, {});
}

void TKeysPage::btnKeyDefaultClick() {
  const std::string name = Chosen();
  if (name.empty()) return;
  std::string holder;
  std::string key;
  // Looks up the command's default only for the message, so that a refusal names the key that was
  // asked for.
  for (const TKeyAction& action : FKeys.Actions())
    if (action.Name == name) key = KeyText(action.DefaultKey).value_or(std::string());
  Changed(FKeys.ResetKey(name, &holder), key, holder);
}

void TKeysPage::btnKeysDefaultClick() {
  FKeys.ResetAll();
  // ResetAll has no refusal to report, so kcSet is passed to clear any message and redraw every
  // row.
  Changed(TKeyBindings::TChange::kcSet, {}, {});
}
