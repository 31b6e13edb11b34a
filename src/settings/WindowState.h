// The main window's state as the settings store keeps it between runs of the program:
// the list and the values of the controls, as plain values. The window reads its state
// into this and shows what a restore gives; no widget is touched here.
//
// Threads: UI thread only, like the store.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TConfiguration;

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
};

// Reads the stored state over `state`, which holds the window's own. A list that cannot
// be read restores no file, quietly; the fine tuning always restores (a bad value reads
// as 0). Then the tempo, the output choice, the output
// folder, the repeat mode and the pitch, in this order: the first value that cannot be
// read ends the restore with its EConvertError; the values before it are restored, it
// and the rest keep what `state` held. Section times last: one that cannot be read
// keeps it and the end as they were, quietly.
void RestoreWindowState(const TConfiguration& store, TWindowState& state);

// Writes the state and saves the file. Nothing here may stop the window from closing: a
// failure loses this run's settings and keeps the file as it was. False when the file
// could not be written; the store's SaveProblem says why.
bool StoreWindowState(TConfiguration& store, const TWindowState& state);
