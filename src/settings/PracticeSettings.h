// How the section is practised when it repeats: the pause and the count-in between
// passes, and the speed trainer that raises the tempo pass by pass. Kept in the settings
// file's [Practice] section (TConfiguration::GetPractice). Plain values; any thread.
#pragma once

#include <cstdint>

struct TPracticeSettings {
  // The ranges a stored value must lie in; one outside reads as the default.
  static constexpr int32_t MaxCountIn = 8;
  static constexpr int32_t MaxLoopGapMs = 10000;
  static constexpr int32_t MinTempo = -50;  // as the tempo slider
  static constexpr int32_t MaxTempo = 50;
  static constexpr int32_t MinTrainerStep = 1;
  static constexpr int32_t MaxTrainerStep = 50;
  static constexpr int32_t MinTrainerEvery = 1;
  static constexpr int32_t MaxTrainerEvery = 100;

  int32_t CountIn = 0;            // clicks before a pass; 0: none
  bool CountInEveryPass = false;  // else before the first pass only
  int32_t LoopGapMs = 0;          // silence between passes
  // The speed trainer: the loop starts at TrainerStart and the tempo goes TrainerStep
  // percent nearer TrainerTarget every TrainerEvery passes, then stays there. Tempos in
  // percent, as the Tempo key.
  bool TrainerOn = false;
  int32_t TrainerStart = -20;
  int32_t TrainerStep = 5;
  int32_t TrainerEvery = 2;
  int32_t TrainerTarget = 0;

  bool operator==(const TPracticeSettings&) const = default;
};
