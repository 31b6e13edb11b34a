// What the preview lets through: the channel mode ("Listen:") and the band focus, beside
// the repeat mode. A choice is heard at once, and is kept in the settings store (written
// with the window's settings), where the runs that save files read it too.
//
// The band's combo box takes the presets or two edges typed in Hz ("100-2000"); text that
// is no band is refused with a word in the note beside, which also says when the file
// playing is mono and a centre mode leaves it as it is.
//
// Threads: UI thread only.
#pragma once

#include <QObject>

#include "audio/ListenFilter.h"

class QComboBox;
class QLabel;
class QTimer;
class QWidget;
class TConfiguration;
class TPlayer;

struct TListenWidgets {
  QLabel* lbListen = nullptr;  // "Listen:"
  QComboBox* cbListen = nullptr;
  QComboBox* cbBand = nullptr;
  QLabel* lbListenNote = nullptr;  // empty unless there is something to say
};

// The widgets, named, with their items, children of `parent`; the window lays them out.
TListenWidgets MakeListenWidgets(QWidget* parent);

// The band presets: their names as the combo box shows them, and their edges.
struct TBandPreset {
  const char* Name;
  double Low, High;
};
inline constexpr TBandPreset BandPresets[] = {
    {"Full range", 0, 0},
    {"Bass 40–300 Hz", 40, 300},
    {"Low-mids 150–1000 Hz", 150, 1000},
    {"Melody 250–4000 Hz", 250, 4000},
    {"Treble 2–12 kHz", 2000, 12000},
};

class TListenController : public QObject {
 public:
  // Shows the settings' choice and gives it to the player. `settings` may be null (no
  // store: nothing kept); it and `player` must outlive the controller. `refresh`, the
  // window's position timer, keeps the note on a mono file true while playing; null for
  // none.
  TListenController(const TListenWidgets& widgets, TPlayer& player, TConfiguration* settings,
                    QTimer* refresh = nullptr);

  void cbListenChange();
  // The band chosen from the list, or typed and confirmed.
  void cbBandChange();
  void cbBandEdited();

  TListenSettings Settings() const { return FSettings; }

 private:
  void Apply();
  void ShowBand();
  void UpdateNote();

  TListenWidgets FWidgets;
  TPlayer& FPlayer;
  TConfiguration* FConfiguration;
  TListenSettings FSettings;
  QString FRefusal;  // why typed text was no band, until the next choice
};
