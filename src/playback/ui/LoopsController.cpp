/*
 * Ties the loops list, its buttons and menu commands to one TPracticeSession, and listens to the
 * preview controller through two callbacks. When the preview shows a file, the session chooses it
 * and the controller restores its section, refills the list and passes loops and markers to the
 * waveform. Each edit goes to the session first; the list and waveform are then redrawn from what
 * the session kept, and a change the store refused is reported through TellNotStored.
 * FSettingSection and FFilling mark changes the controller makes itself, so the section and item
 * handlers do not echo them back into the session.
 */
#include "playback/ui/LoopsController.h"

#include <QAbstractButton>
#include <QAction>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <functional>

#include "playback/PlayState.h"
#include "playback/ui/PreviewController.h"
#include "playback/ui/WaveformView.h"
#include "util/Messages.h"

namespace {

// Both values are stored on the name column's item: the loop or marker id, and its TKind.
constexpr int IdRole = Qt::UserRole;
constexpr int KindRole = Qt::UserRole + 1;

QString Text(const std::string& s) {
  return QString::fromStdString(s);
}

// Delete on the list (not while a name is edited, which takes its own keys).
class TLoopsKeys : public QObject {
 public:
  TLoopsKeys(std::function<void()> remove, QObject* parent)
      : QObject(parent), FRemove(std::move(remove)) {}

 protected:
  // Only a plain Delete is taken, and it is consumed so the list does not act on it as well.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Delete || key->modifiers() != Qt::NoModifier) return false;
    FRemove();
    return true;
  }

 private:
  std::function<void()> FRemove;
};

// Only the name is edited in place: the times, the length and the tempo are the loop's.
class TReadOnlyColumn : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Returns no editor for the time, length and tempo columns, even though each item carries
  // ItemIsEditable.
  QWidget* createEditor(QWidget*, const QStyleOptionViewItem&, const QModelIndex&) const override {
    return nullptr;
  }
};

// Connects only the widgets the window supplied; a null one is skipped.
template <typename Sender, typename Signal, typename Handler>
void Wire(Sender* sender, Signal signal, const QObject* context, Handler handler) {
  if (sender) QObject::connect(sender, signal, context, handler);
}

}  // namespace

TLoopsController::TLoopsController(const TLoopsWidgets& widgets, TPreviewController& preview,
                                   TPracticeStore& store)
    : TLoopsWidgets(widgets), FPreview(preview), FSession(store) {
  // Every connection uses FContext as its context, so the connections end when FContext is
  // destroyed with the controller.
  const QObject* c = &FContext;
  if (lvLoops) {
    lvLoops->setColumnCount(4);
    lvLoops->setHeaderLabels({"Loops", "Begin–End", "Length", "Tempo"});
    lvLoops->setRootIsDecorated(false);
    lvLoops->setUniformRowHeights(true);
    lvLoops->setSelectionMode(QAbstractItemView::SingleSelection);
    lvLoops->setAllColumnsShowFocus(true);
    // A click on the current row's name, or F2, renames; a double click plays.
    lvLoops->setEditTriggers(QAbstractItemView::SelectedClicked |
                             QAbstractItemView::EditKeyPressed);
    lvLoops->header()->setStretchLastSection(false);
    lvLoops->header()->setSectionResizeMode(NameColumn, QHeaderView::Stretch);
    for (const int column : {TimeColumn, LengthColumn, TempoColumn}) {
      lvLoops->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
      lvLoops->setItemDelegateForColumn(column, new TReadOnlyColumn(lvLoops));
    }
    QObject::connect(lvLoops, &QAbstractItemView::activated, c, [this] { lvLoopsActivate(); });
    QObject::connect(lvLoops, &QTreeWidget::itemChanged, c,
                     [this](QTreeWidgetItem* item) { lvLoopsItemChange(item); });
    QObject::connect(lvLoops, &QTreeWidget::currentItemChanged, c, [this] { UpdateCommands(); });
    // The key filter is owned by FContext and is destroyed with it.
    lvLoops->installEventFilter(new TLoopsKeys([this] { DeleteChosen(); }, &FContext));
    // A right click makes its row current before the menu opens, so the command saves the
    // loop clicked.
    if (miSaveLoopAs) {
      lvLoops->setContextMenuPolicy(Qt::ActionsContextMenu);
      lvLoops->addAction(miSaveLoopAs);
    }
  }
  Wire(btnSaveLoop, &QAbstractButton::clicked, c, [this] { btnSaveLoopClick(); });
  Wire(btnDeleteLoop, &QAbstractButton::clicked, c, [this] { DeleteChosen(); });
  Wire(miSaveLoop, &QAction::triggered, c, [this] { btnSaveLoopClick(); });
  Wire(miSaveLoopAs, &QAction::triggered, c, [this] { miSaveLoopAsClick(); });
  // Each LoopKeys action plays the loop at its own index in the session's list.
  for (int i = 0; i < static_cast<int>(LoopKeys.size()); ++i)
    Wire(LoopKeys[i], &QAction::triggered, c, [this, i] { ChooseLoop(i); });
  Wire(miAddMarker, &QAction::triggered, c, [this] { miAddMarkerClick(); });
  Wire(miPrevMarker, &QAction::triggered, c, [this] { miPrevMarkerClick(); });
  Wire(miNextMarker, &QAction::triggered, c, [this] { miNextMarkerClick(); });

  // The preview reports file changes and section edits here; the destructor clears both callbacks
  // so the preview never calls a destroyed controller.
  FPreview.OnFileShown = [this](const std::string& path, bool opened) { FileShown(path, opened); };
  FPreview.OnSectionChange = [this] { SectionChange(); };
  UpdateCommands();
}

TLoopsController::~TLoopsController() {
  FPreview.OnFileShown = nullptr;
  FPreview.OnSectionChange = nullptr;
}

void TLoopsController::FileShown(const std::string& path, bool opened) {
  // Choose returns false for the file already practised. So the list is rebuilt only for a new
  // file, while the section is restored for a new file or a reopened one.
  const bool chosen = FSession.Choose(path);
  // A file opened takes its section again, now in the format its length gives the fields.
  if (FSession.HasFile() && (chosen || opened)) RestoreSection();
  if (chosen) FillList();
  ShowInWaveform();
  UpdateCommands();
}

void TLoopsController::RestoreSection() {
  const TFilePractice& practice = FSession.Practice();
  // SetSectionMs raises section changes; the flag keeps SectionChange from storing the restored
  // values back.
  FSettingSection = true;
  FPreview.SetSectionMs(practice.SectionBeginMs, practice.SectionEndMs);
  FSettingSection = false;
}

void TLoopsController::SectionChange() {
  if (FSettingSection || !FSession.HasFile()) return;
  int32_t begin = 0, end = 0;
  // A field that does not hold a time is not a section to keep.
  if (!FPreview.SectionMs(begin, end)) return;
  // Each field change is stored as it comes; a failure is reported through TellNotStored.
  if (!FSession.SetSection(begin, end)) TellNotStored();
}

void TLoopsController::FillList(TKind kind, int64_t select) {
  if (!lvLoops) return;
  // The flag makes lvLoopsItemChange ignore the item changes raised while items are cleared and
  // added.
  FFilling = true;
  lvLoops->clear();
  QTreeWidgetItem* current = nullptr;
  const auto add = [&](TKind itemKind, int64_t id, const std::string& name, const QString& time,
                       const QString& length, const QString& tempo, const QString& tip) {
    auto* item = new QTreeWidgetItem(lvLoops, {Text(name), time, length, tempo});
    // Every column is flagged editable; TReadOnlyColumn keeps all but the name column from being
    // edited.
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    item->setData(NameColumn, IdRole, QVariant::fromValue<qlonglong>(id));
    item->setData(NameColumn, KindRole, static_cast<int>(itemKind));
    for (int column = 0; column < lvLoops->columnCount(); ++column) item->setToolTip(column, tip);
    // The row matching both the given kind and id becomes current, such as the loop just saved.
    if (itemKind == kind && id == select) current = item;
  };
  // Loops are listed before markers, so a loop's row index equals its index in Loops, which
  // ChooseLoop relies on.
  for (const TPracticeLoop& loop : FSession.Practice().Loops)
    add(kLoop, loop.Id, loop.Name,
        Text(PracticeTimeText(loop.BeginMs) + "–" + PracticeTimeText(loop.EndMs)),
        Text(PracticeTimeText(loop.EndMs - loop.BeginMs)), Text(TempoLabelText(loop.TempoPercent)),
        Text("Tempo " + TempoLabelText(loop.TempoPercent) + ", pitch " +
             PitchLabelText(loop.PitchSemitones) + ", fine " + std::to_string(loop.FineTuneCents) +
             " cents. Double-click to play it."));
  for (const TPracticeMarker& marker : FSession.Practice().Markers)
    add(kMarker, marker.Id, marker.Name, Text(PracticeTimeText(marker.Ms)), {}, {},
        "A marker. Double-click to go there.");
  if (current) lvLoops->setCurrentItem(current);
  FFilling = false;
}

void TLoopsController::ShowInWaveform() {
  if (!waveform) return;
  std::vector<TWaveformLoop> loops;
  for (const TPracticeLoop& loop : FSession.Practice().Loops)
    loops.push_back({loop.BeginMs / 1000.0, loop.EndMs / 1000.0, Text(loop.Name)});
  std::vector<TWaveformMarker> markers;
  for (const TPracticeMarker& marker : FSession.Practice().Markers)
    markers.push_back({marker.Ms / 1000.0, Text(marker.Name)});
  waveform->SetLoops(std::move(loops));
  waveform->SetMarkers(std::move(markers));
}

void TLoopsController::UpdateCommands() {
  const bool file = FSession.HasFile();
  if (btnSaveLoop) btnSaveLoop->setEnabled(file);
  if (miSaveLoop) miSaveLoop->setEnabled(file);
  // Delete works on a marker row as well, so any current row enables it, while Save loop as needs
  // a loop row.
  if (btnDeleteLoop) btnDeleteLoop->setEnabled(lvLoops && lvLoops->currentItem());
  if (miSaveLoopAs) miSaveLoopAs->setEnabled(ChosenLoop() != nullptr);
}

const TPracticeLoop* TLoopsController::ChosenLoop() const {
  const QTreeWidgetItem* item = lvLoops ? lvLoops->currentItem() : nullptr;
  // Returns null for a marker row, or for an id the session no longer has.
  if (!item || item->data(NameColumn, KindRole).toInt() != kLoop) return nullptr;
  return FSession.FindLoop(item->data(NameColumn, IdRole).toLongLong());
}

void TLoopsController::TellNotStored() {
  const std::string text =
      "Lorvane could not keep this change for the next time: " + FSession.LastError() +
      " It stays until Lorvane is closed.";
  // The first failure of the run opens a warning; later ones go to the status bar, or to stderr
  // when there is none, so repeated failures do not stack dialogs.
  if (!FToldNotStored) {
    FToldNotStored = true;
    ShowWarning("Practice not saved", text);
  } else if (StatusBar1) {
    StatusBar1->showMessage(Text(text));
  } else {
    std::fprintf(stderr, "lorvane: %s\n", text.c_str());
  }
}

void TLoopsController::btnSaveLoopClick() {
  if (!FSession.HasFile()) return;
  int32_t begin = 0, end = 0;
  // A section that cannot be read, or whose end is not after its begin, cannot become a loop.
  if (!FPreview.SectionMs(begin, end) || end <= begin) {
    ShowWarning("No selection", "Mark a section with Begin before End to save it as a loop.");
    return;
  }
  const TPracticeLoop* loop =
      FSession.SaveLoop(begin, end, FPreview.Tempo(), FPreview.Pitch(), FPreview.FineTune());
  // Null when no file is practised or the section is empty.
  if (!loop) return;
  // The id is read now, before FillList and the other calls run, and is used from here on instead
  // of the pointer.
  const int64_t id = loop->Id;
  // The loop is kept even when the store refused it; a non-empty LastError is what says so.
  if (!FSession.LastError().empty()) TellNotStored();
  FillList(kLoop, id);
  ShowInWaveform();
  UpdateCommands();
}

void TLoopsController::ChooseLoop(int index) {
  const auto& loops = FSession.Practice().Loops;
  if (index < 0 || index >= static_cast<int>(loops.size())) return;
  // A copy, held apart from the session's vector while PlayLoop changes the section and the
  // settings.
  const TPracticeLoop loop = loops[static_cast<size_t>(index)];
  // The row at the same index is this loop, because loops are listed first.
  if (lvLoops && index < lvLoops->topLevelItemCount())
    lvLoops->setCurrentItem(lvLoops->topLevelItem(index));
  PlayLoop(loop);
}

void TLoopsController::PlayLoop(const TPracticeLoop& loop) {
  // The section is the file's from now on: stored once, not field by field.
  FSettingSection = true;
  FPreview.SetSectionMs(loop.BeginMs, loop.EndMs);
  FSettingSection = false;
  if (!FSession.SetSection(loop.BeginMs, loop.EndMs)) TellNotStored();
  FPreview.SetTempo(loop.TempoPercent);
  FPreview.SetPitch(loop.PitchSemitones);
  FPreview.SetFineTune(loop.FineTuneCents);
  // The loop's section then plays at the loop's tempo, pitch and fine tuning.
  FPreview.waveformPlaySectionRequested();
}

void TLoopsController::lvLoopsActivate() {
  const QTreeWidgetItem* item = lvLoops ? lvLoops->currentItem() : nullptr;
  if (!item) return;
  const int64_t id = item->data(NameColumn, IdRole).toLongLong();
  if (item->data(NameColumn, KindRole).toInt() == kLoop) {
    // A copy again, so PlayLoop does not work from a pointer into the session.
    if (const TPracticeLoop* loop = FSession.FindLoop(id)) PlayLoop(TPracticeLoop(*loop));
  } else if (const TPracticeMarker* marker = FSession.FindMarker(id)) {
    GoToMarker(marker->Ms);
  }
}

void TLoopsController::lvLoopsItemChange(QTreeWidgetItem* item) {
  // Changes made by FillList, or by the setText below, are ignored.
  if (FFilling || !item) return;
  const int64_t id = item->data(NameColumn, IdRole).toLongLong();
  const TKind kind = static_cast<TKind>(item->data(NameColumn, KindRole).toInt());
  const std::string name = item->text(NameColumn).toStdString();
  const bool stored =
      kind == kLoop ? FSession.RenameLoop(id, name) : FSession.RenameMarker(id, name);
  // Warns only when a false result comes with a reason in LastError, not for a refusal alone.
  if (!stored && !FSession.LastError().empty()) TellNotStored();
  // The list shows the name kept: trimmed, or the old one for a name left blank.
  const auto* loop = kind == kLoop ? FSession.FindLoop(id) : nullptr;
  const auto* marker = kind == kMarker ? FSession.FindMarker(id) : nullptr;
  // Falls back to the typed text when the session no longer has the item.
  const std::string kept = loop ? loop->Name : marker ? marker->Name : name;
  // The flag is set so that writing the kept name back does not run this handler again.
  FFilling = true;
  item->setText(NameColumn, Text(kept));
  FFilling = false;
  ShowInWaveform();
}

void TLoopsController::DeleteChosen() {
  const QTreeWidgetItem* item = lvLoops ? lvLoops->currentItem() : nullptr;
  if (!item) return;
  const int64_t id = item->data(NameColumn, IdRole).toLongLong();
  const bool isLoop = item->data(NameColumn, KindRole).toInt() == kLoop;
  const std::string name = item->text(NameColumn).toStdString();
  // Nothing is deleted unless the user confirms.
  if (!AskYesNo(isLoop ? "Delete loop" : "Delete marker",
                std::string("Delete the ") + (isLoop ? "loop" : "marker") + " \"" + name + "\"?"))
    return;
  const bool stored = isLoop ? FSession.DeleteLoop(id) : FSession.DeleteMarker(id);
  if (!stored && !FSession.LastError().empty()) TellNotStored();
  // The list and the waveform are rebuilt from the session, so both lose the deleted item.
  FillList();
  ShowInWaveform();
  UpdateCommands();
}

void TLoopsController::miSaveLoopAsClick() {
  const TPracticeLoop* chosen = ChosenLoop();
  if (!chosen) {
    ShowWarning("No loop", "Choose a saved loop in the Loops list first.");
    return;
  }
  // A copy: the save may serve events that change the list.
  const TPracticeLoop loop = *chosen;
  // SaveLoopAs may be unset, and the command then does nothing.
  if (SaveLoopAs) SaveLoopAs(FSession.Path(), loop);
}

void TLoopsController::miAddMarkerClick() {
  const double position = FPreview.OpenFilePosition();
  // A negative position is taken to mean nothing is playing, as the message says.
  if (!FSession.HasFile() || position < 0) {
    if (StatusBar1) StatusBar1->showMessage("A marker goes where a file plays: play it first.");
    return;
  }
  // Converts seconds to whole milliseconds, rounding half up: 1.2345 s gives 1235.
  const TPracticeMarker* marker = FSession.AddMarker(static_cast<int32_t>(position * 1000 + 0.5));
  if (!marker) return;
  const int64_t id = marker->Id;
  if (!FSession.LastError().empty()) TellNotStored();
  FillList(kMarker, id);
  ShowInWaveform();
  UpdateCommands();
}

void TLoopsController::miPrevMarkerClick() {
  const double position = FPreview.OpenFilePosition();
  if (position < 0) return;  // stopped: nothing lies before the start
  if (const auto ms = FSession.PreviousMarker(static_cast<int32_t>(position * 1000 + 0.5)))
    GoToMarker(*ms);
}

void TLoopsController::miNextMarkerClick() {
  // A stopped player counts as being at the start, so the first marker after 0 is found.
  const double position = std::max(0.0, FPreview.OpenFilePosition());
  if (const auto ms = FSession.NextMarker(static_cast<int32_t>(position * 1000 + 0.5)))
    GoToMarker(*ms);
}

void TLoopsController::GoToMarker(int32_t ms) {
  // While stopped this opens the file shown, paused at the marker, as a click there does.
  FPreview.waveformSeekRequested(ms / 1000.0);
}
