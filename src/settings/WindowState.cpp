#include "settings/WindowState.h"

#include <exception>

#include "settings/Configuration.h"

void RestoreWindowState(const TConfiguration& store, TWindowState& state) {
  // A damaged list restores none of its files; the rest of the state still comes back.
  try {
    std::vector<std::string> files;
    store.GetFiles(files);
    state.Files = std::move(files);
  } catch (const std::exception&) {
  }

  // Read before the values that can end the restore: it never fails itself.
  state.FineTune = store.GetFineTune();
  state.Tempo = store.GetTempo();
  state.DirAsSource = store.GetDirAsSource();
  state.Dir = store.GetDir();
  state.RepeatType = store.GetRepeatType();
  state.Pitch = store.GetPitch();

  try {
    const int32_t begin = store.GetSectionBegin();
    state.SectionBegin = begin;
    state.SectionEnd = store.GetSectionEnd();
  } catch (const std::exception&) {
  }
}

bool StoreWindowState(TConfiguration& store, const TWindowState& state) {
  try {
    store.SetFiles(state.Files);
  } catch (const std::exception&) {
  }

  try {
    store.SetTempo(state.Tempo);
    store.SetPitch(state.Pitch);
    store.SetFineTune(state.FineTune);
    store.SetSectionBegin(state.SectionBegin);
    store.SetSectionEnd(state.SectionEnd);
    store.SetDirAsSource(state.DirAsSource);
    store.SetDir(state.Dir);
    store.SetRepeatType(state.RepeatType);
    return store.Save();
  } catch (const std::exception&) {
  }
  return true;
}
