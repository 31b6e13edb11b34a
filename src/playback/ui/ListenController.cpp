/*
 * Builds the listen widgets and ties them to one TListenSettings. A user's choice in either combo
 * box updates the settings; Apply then hands them to the player, writes them to the configuration
 * when there is one, and refreshes the note. ShowBand writes the band back into the combo box, as
 * a preset name or as its edges. Typed text that is no band leaves the settings as they were and
 * sets a refusal, which the note shows until the next accepted choice.
 */
#include "playback/ui/ListenController.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "audio/Player.h"
#include "settings/Configuration.h"

namespace {

// In the order of TChannelMode.
const char* const ModeItems[] = {"Stereo", "Left only",      "Right only",
                                 "Mono",   "Centre removed", "Centre only"};

// Two edges as typed: "100-2000", "100 – 2000 Hz", "2k-12k"; whole Hz. Nothing when the
// text is no band.
std::optional<std::pair<double, double>> TypedBand(QString text) {
  // An en dash counts as the hyphen and blanks are removed, so "100 – 2000 Hz" becomes
  // "100-2000Hz" before it is split.
  text.replace(QChar(0x2013), '-');
  text.remove(' ');
  const QStringList parts = text.split('-');
  // A minus sign also splits, so a negative edge or a third part gives no band.
  if (parts.size() != 2) return std::nullopt;
  QString edges[2];
  for (int i = 0; i < 2; ++i) {
    QString part = parts[i];
    // The unit comes off before the k, so "2kHz" reads as 2000.
    if (part.endsWith("hz", Qt::CaseInsensitive)) part.chop(2);
    bool ok = false;
    const bool kilo = part.endsWith('k', Qt::CaseInsensitive);
    if (kilo) part.chop(1);
    const double value = part.toDouble(&ok) * (kilo ? 1000 : 1);
    if (!ok || !std::isfinite(value)) return std::nullopt;
    edges[i] = QString::number(std::lround(value));
  }
  // For example, "2k-12k" is rebuilt as "2000-12000"; ParseBand then decides whether those edges
  // make a band.
  return ParseBand((edges[0] + "-" + edges[1]).toStdString());
}

// Returns a preset's name when the edges match it exactly, and otherwise the edges as "100–2000
// Hz".
QString BandText(double low, double high) {
  for (const TBandPreset& preset : BandPresets)
    if (preset.Low == low && preset.High == high) return QString::fromUtf8(preset.Name);
  return QString("%1–%2 Hz").arg(low).arg(high);
}

}  // namespace

TListenWidgets MakeListenWidgets(QWidget* parent) {
  TListenWidgets w;
  w.lbListen = new QLabel("Listen:", parent);
  w.lbListen->setObjectName("lbListen");
  w.cbListen = new QComboBox(parent);
  w.cbListen->setObjectName("cbListen");
  for (const char* item : ModeItems) w.cbListen->addItem(item);
  w.cbListen->setToolTip(
      "Which channels are heard; \"Centre removed\" cancels what is equal in both, often the "
      "voice");
  w.lbListen->setBuddy(w.cbListen);
  w.cbBand = new QComboBox(parent);
  w.cbBand->setObjectName("cbBand");
  w.cbBand->setEditable(true);
  w.cbBand->setInsertPolicy(QComboBox::NoInsert);
  for (const TBandPreset& preset : BandPresets) w.cbBand->addItem(QString::fromUtf8(preset.Name));
  w.cbBand->setToolTip("The band heard: a preset, or two edges typed in Hz, like 100-2000");
  w.lbListenNote = new QLabel(parent);
  w.lbListenNote->setObjectName("lbListenNote");
  return w;
}

TListenController::TListenController(const TListenWidgets& widgets, TPlayer& player,
                                     TConfiguration* settings, QTimer* refresh)
    : FWidgets(widgets), FPlayer(player), FConfiguration(settings) {
  if (FConfiguration) {
    // A stored name that ChannelModeOf cannot map gives stereo.
    FSettings.Channels = ChannelModeOf(FConfiguration->GetChannels()).value_or(cmStereo);
    FSettings.BandLow = FConfiguration->GetBandLow();
    FSettings.BandHigh = FConfiguration->GetBandHigh();
  }
  // The index is set before the signals are connected, so showing the stored mode does not write
  // it back.
  FWidgets.cbListen->setCurrentIndex(static_cast<int>(FSettings.Channels));
  ShowBand();
  FPlayer.SetListen(FSettings);
  connect(FWidgets.cbListen, &QComboBox::currentIndexChanged, this, [this] { cbListenChange(); });
  // activated fires only on a user's pick, not when ShowBand sets the index.
  connect(FWidgets.cbBand, &QComboBox::activated, this, [this] { cbBandChange(); });
  connect(FWidgets.cbBand->lineEdit(), &QLineEdit::editingFinished, this,
          [this] { cbBandEdited(); });
  if (refresh) connect(refresh, &QTimer::timeout, this, [this] { UpdateNote(); });
  UpdateNote();
}

void TListenController::cbListenChange() {
  const int index = FWidgets.cbListen->currentIndex();
  if (index < 0) return;
  // The index is taken as the mode because ModeItems follows TChannelMode's order.
  FSettings.Channels = static_cast<TChannelMode>(index);
  Apply();
}

void TListenController::cbBandChange() {
  const int index = FWidgets.cbBand->currentIndex();
  if (index < 0 || index >= static_cast<int>(std::size(BandPresets))) return;
  FSettings.BandLow = BandPresets[index].Low;
  FSettings.BandHigh = BandPresets[index].High;
  FRefusal.clear();
  Apply();
  ShowBand();
}

void TListenController::cbBandEdited() {
  const QString text = FWidgets.cbBand->currentText().trimmed();
  // editingFinished also comes when focus leaves unchanged text; text equal to what is shown
  // changes nothing.
  if (text == BandText(FSettings.BandLow, FSettings.BandHigh)) return;
  std::optional<std::pair<double, double>> band;
  // A preset name typed in any case counts as that preset.
  for (const TBandPreset& preset : BandPresets)
    if (text.compare(QString::fromUtf8(preset.Name), Qt::CaseInsensitive) == 0)
      band = std::make_pair(preset.Low, preset.High);
  if (!band) band = TypedBand(text);
  if (!band) {
    // The band heard stays; the text goes back to it.
    FRefusal = QString("\"%1\" is no band: type two edges in Hz from %2 to %3, like 100-2000")
                   .arg(text)
                   .arg(MinBandHz)
                   .arg(MaxBandHz);
    ShowBand();
    UpdateNote();
    return;
  }
  FRefusal.clear();
  FSettings.BandLow = band->first;
  FSettings.BandHigh = band->second;
  Apply();
  ShowBand();
}

void TListenController::Apply() {
  FPlayer.SetListen(FSettings);
  if (FConfiguration) {
    FConfiguration->SetChannels(ChannelModeName(FSettings.Channels));
    FConfiguration->SetBandLow(static_cast<int32_t>(std::lround(FSettings.BandLow)));
    FConfiguration->SetBandHigh(static_cast<int32_t>(std::lround(FSettings.BandHigh)));
  }
  UpdateNote();
}

void TListenController::ShowBand() {
  int index = -1;
  for (int i = 0; i < static_cast<int>(std::size(BandPresets)); ++i)
    if (BandPresets[i].Low == FSettings.BandLow && BandPresets[i].High == FSettings.BandHigh)
      index = i;
  // The blocker keeps the index and edit-text changes below from raising any of the box's signals.
  const QSignalBlocker block(FWidgets.cbBand);
  if (index >= 0) FWidgets.cbBand->setCurrentIndex(index);
  // The edit text is set even when no preset matches, so typed edges come back in the shown form.
  FWidgets.cbBand->setEditText(BandText(FSettings.BandLow, FSettings.BandHigh));
}

void TListenController::UpdateNote() {
  QString note = FRefusal;
  // A refusal outranks the mono note, and in stereo a mono file needs no note.
  if (note.isEmpty() && FSettings.Channels != cmStereo && FPlayer.PlaysAsMono())
    note = "Mono file: it has no centre or sides, and plays as it is";
  // The text is set only when it changes, because this runs on each tick of the refresh timer.
  if (FWidgets.lbListenNote && FWidgets.lbListenNote->text() != note)
    FWidgets.lbListenNote->setText(note);
}
