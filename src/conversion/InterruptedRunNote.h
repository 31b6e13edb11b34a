// The note a program ended by a termination signal in the middle of a conversion run
// leaves for its next start, which says once which files were not saved. It is a text
// file beside the settings, written whole or not at all (a temporary file renamed over
// it); the next start takes it, reading and removing it. A second note before that start
// is added to the first. Any thread; one writer at a time.
#pragma once

#include <string>

// The note's name in the settings folder.
inline constexpr const char* InterruptedRunNoteName = "interrupted-conversion.txt";

// Adds `text` to the note in `folder`, making the folder when missing. False with the
// reason in `problem` when it could not be written; a note there before stays as it was.
bool AddInterruptedRunNote(const std::string& folder, const std::string& text,
                           std::string& problem);

// The note's text, removed from `folder`; empty when there is none (or something else
// than a readable regular file is at its name, which is left alone).
std::string TakeInterruptedRunNote(const std::string& folder);
