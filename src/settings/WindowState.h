// The main window's state as the settings store keeps it between runs of the program:
// the list, the values of the controls and the window's geometry, as plain values. The
// window reads its state into this and shows what a restore gives; no widget is touched
// here.
//
// Threads: UI thread only, like the store; FitOntoScreen from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TConfiguration;

// A rectangle in screen pixels; Left + Width is the first column past it.
struct TWindowRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  bool operator==(const TWindowRect&) const = default;
};

// The width of one column of the file list, under the column's name (its caption); 0
// when the window has none to tell.
struct TColumnWidth {
  std::string Name;
  int32_t Width = 0;
  bool operator==(const TColumnWidth&) const = default;
};

// Where the window is and how its parts are sized. A restore replaces each of these only
// with a stored value that is usable; everything else keeps what the window put in.
struct TWindowGeometry {
  // The window's place: Left and Top of its frame, Width and Height of its inside. Stored
  // while it is maximized, this is the place it returns to.
  TWindowRect Place;
  bool Maximized = false;
  int32_t WaveformHeight = 0;
  // Only the columns a user can size. A restore sets the widths of the names given; a
  // store leaves the stored widths of the others, and of those without a width, as they
  // are.
  std::vector<TColumnWidth> Columns;
  bool operator==(const TWindowGeometry&) const = default;
};

struct TWindowState {
  std::vector<std::string> Files;  // the rows' paths, as file-name bytes
  int32_t Tempo = 0;
  int32_t Pitch = 0;
  int32_t SectionBegin = 0;  // seconds
  int32_t SectionEnd = 0;
  bool DirAsSource = true;
  std::string Dir;  // file-name bytes
  int32_t RepeatType = 0;
  int32_t FineTune = 0;  // cents added to the pitch
  TWindowGeometry Geometry;
};

// `window` moved, and made smaller where it must, so that it lies wholly within
// `available` (a screen's room for windows): a screen that has shrunk or gone since the
// window was stored never leaves it out of reach.
TWindowRect FitOntoScreen(const TWindowRect& window, const TWindowRect& available);

// Reads the stored state over `state`, which holds the window's own. A list that cannot
// be read restores no file, quietly; the fine tuning always restores (a bad value reads
// as 0), and so does the geometry, where a missing or bad value keeps what `state` held
// (the place as a whole: all four values or none). Then the tempo, the output choice, the output
// folder, the repeat mode and the pitch, in this order: the first value that cannot be
// read ends the restore with its EConvertError; the values before it are restored, it
// and the rest keep what `state` held. Section times last: one that cannot be read
// keeps it and the end as they were, quietly.
void RestoreWindowState(const TConfiguration& store, TWindowState& state);

// Writes the state and saves the file. Nothing here may stop the window from closing: a
// failure loses this run's settings and keeps the file as it was. False when the file
// could not be written; the store's SaveProblem says why.
bool StoreWindowState(TConfiguration& store, const TWindowState& state);
