// The looks of the transport and the repeat modes. Any thread (plain values).
#pragma once

// The four looks of the transport controls.
enum TPlayState { psPlaying = 0, psPlayingSection = 1, psPaused = 2, psStopped = 3 };

// What happens when a section or a whole file has been played.
enum TRepeatMode { rmNone = 0, rmSection = 1, rmFile = 2, rmAll = 3 };
