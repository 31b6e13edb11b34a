// The output name pattern a user starts with, shared by the settings store, the options
// dialog and the naming of outputs. Any thread (a constant).
#pragma once

// Used whenever the stored pattern is missing or empty: the source's name and the tempo.
inline constexpr const char* DefaultFileNamePattern = "%f_%t";
