// The file the user practises now and its practice: its section, its saved loops and its
// markers, read from the store when the file is chosen and written back at each change.
// The window's section fields, loops list and waveform show what it holds; it knows
// nothing of them.
//
// A change the store refuses (a full disk, say) is kept here for the rest of the run all
// the same, so what the user sees stays what the user did; the call says it was not
// stored, and LastError why. A file that cannot be read has no identity: its practice
// lives here only until another file is chosen.
//
// Threads: UI thread only (the store it is given is used on that thread).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "practice/PracticeStore.h"

class TPracticeSession {
 public:
  // `store` must outlive the session.
  explicit TPracticeSession(TPracticeStore& store);
  TPracticeSession(const TPracticeSession&) = delete;
  TPracticeSession& operator=(const TPracticeSession&) = delete;

  // Makes the file at `path` the one practised (empty: none) and reads its practice; a file
  // never seen has an empty one. False when it already was the file practised: nothing is
  // read again then.
  bool Choose(const std::string& path);
  const std::string& Path() const { return FPath; }
  bool HasFile() const { return !FPath.empty(); }
  // Whether the file is known by its content, so that its practice can be kept.
  bool Identified() const { return FIdentity.has_value(); }
  const TFilePractice& Practice() const { return FPractice; }

  // The stored result of each change: true when stored (or nothing needed storing).
  bool SetSection(int32_t beginMs, int32_t endMs);

  // Saves begin..end with the tempo, pitch and fine tuning as a new loop, named "Loop N"
  // after the highest number a loop of that form has; none when no file is practised or
  // the section is empty. The loop is kept (see above) even when the store refused it.
  const TPracticeLoop* SaveLoop(int32_t beginMs, int32_t endMs, int32_t tempoPercent,
                                int32_t pitchSemitones, int32_t fineTuneCents);
  // A name of only blanks is refused (false, nothing changes); the name is kept trimmed.
  bool RenameLoop(int64_t id, const std::string& name);
  bool DeleteLoop(int64_t id);
  const TPracticeLoop* FindLoop(int64_t id) const;

  // Drops a marker at `ms` named "Marker N"; a marker already within MarkerNearMs of it is
  // returned instead of a second one. None when no file is practised.
  const TPracticeMarker* AddMarker(int32_t ms);
  bool RenameMarker(int64_t id, const std::string& name);
  bool DeleteMarker(int64_t id);
  const TPracticeMarker* FindMarker(int64_t id) const;

  // The marker to go back to from `ms`: the last one more than MarkerBackMs before it, so
  // that a second press just after a jump goes on to the one before. None when there is none.
  std::optional<int32_t> PreviousMarker(int32_t ms) const;
  // The first marker after `ms` (further than a rounding away).
  std::optional<int32_t> NextMarker(int32_t ms) const;

  static constexpr int32_t MarkerNearMs = 50;
  static constexpr int32_t MarkerBackMs = 300;

  // Why the last change was not stored; empty when it was.
  const std::string& LastError() const { return FLastError; }

 private:
  bool Stored(bool ok);
  // Ids of what the store did not take are negative, so they never meet a store's own.
  int64_t LocalId() { return --FLastLocalId; }

  TPracticeStore& FStore;
  std::string FPath;
  std::optional<TFileIdentity> FIdentity;
  TFilePractice FPractice;
  std::string FLastError;
  int64_t FLastLocalId = 0;
};

// A time as the loops list shows it: "mm:ss.cc", or "h:mm:ss.cc" from an hour on.
std::string PracticeTimeText(int32_t ms);
