#include "settings/WindowState.h"

#include <algorithm>
#include <exception>
#include <optional>

#include "settings/Configuration.h"

namespace {

std::string ColumnKey(const std::string& name) {
  return name + "ColumnWidth";
}

// A size of nothing or less is no size; the window keeps its own.
std::optional<int32_t> ReadSize(const TConfiguration& store, const std::string& key) {
  const auto value = store.GetWindowInteger(key);
  return value && *value > 0 ? value : std::nullopt;
}

void RestoreGeometry(const TConfiguration& store, TWindowGeometry& geometry) {
  const auto left = store.GetWindowInteger("Left");
  const auto top = store.GetWindowInteger("Top");
  const auto width = ReadSize(store, "Width");
  const auto height = ReadSize(store, "Height");
  // Half a place would put the window where no one put it.
  if (left && top && width && height) geometry.Place = {*left, *top, *width, *height};
  geometry.Maximized = store.GetWindowFlag("Maximized").value_or(geometry.Maximized);
  geometry.WaveformHeight = ReadSize(store, "WaveformHeight").value_or(geometry.WaveformHeight);
  for (TColumnWidth& column : geometry.Columns)
    column.Width = ReadSize(store, ColumnKey(column.Name)).value_or(column.Width);
}

void StoreGeometry(TConfiguration& store, const TWindowGeometry& geometry) {
  store.SetWindowInteger("Left", geometry.Place.Left);
  store.SetWindowInteger("Top", geometry.Place.Top);
  store.SetWindowInteger("Width", geometry.Place.Width);
  store.SetWindowInteger("Height", geometry.Place.Height);
  store.SetWindowFlag("Maximized", geometry.Maximized);
  store.SetWindowInteger("WaveformHeight", geometry.WaveformHeight);
  // A column without a width (hidden now, say) keeps its stored one for another run.
  for (const TColumnWidth& column : geometry.Columns)
    if (column.Width > 0) store.SetWindowInteger(ColumnKey(column.Name), column.Width);
}

// Where a span of `size` starting at `start` lies within the span of `room` starting at
// `first`: moved in as little as it takes, and no longer than the room.
void FitSpan(int32_t& start, int32_t& size, int32_t first, int32_t room) {
  size = std::min(size, room);
  // 64 bits: a stored place far out must not wrap around.
  const int64_t last = static_cast<int64_t>(first) + room - size;
  start = static_cast<int32_t>(std::clamp<int64_t>(start, first, last));
}

}  // namespace

TWindowRect FitOntoScreen(const TWindowRect& window, const TWindowRect& available) {
  if (available.Width <= 0 || available.Height <= 0) return window;  // no screen to go by
  TWindowRect fitted = window;
  FitSpan(fitted.Left, fitted.Width, available.Left, available.Width);
  FitSpan(fitted.Top, fitted.Height, available.Top, available.Height);
  return fitted;
}

void RestoreWindowState(const TConfiguration& store, TWindowState& state) {
  // A damaged list restores none of its files; the rest of the state still comes back.
  try {
    std::vector<std::string> files;
    store.GetFiles(files);
    state.Files = std::move(files);
  } catch (const std::exception&) {
  }

  // Read before the values that can end the restore: they never fail themselves.
  state.FineTune = store.GetFineTune();
  RestoreGeometry(store, state.Geometry);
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
    StoreGeometry(store, state.Geometry);
    return store.Save();
  } catch (const std::exception&) {
  }
  return true;
}
