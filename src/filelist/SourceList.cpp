/*
 * Keeps the source file rows in one vector and tells every registered observer of each insertion,
 * removal, row change and focus, selection or playing change, with an about-to call before rows
 * come or go. Focus and the playing mark are held as row keys, not indices, so they follow their
 * rows through removals; IndexOfKey turns a key back into a row by binary search, since keys only
 * grow down the vector. Row changes made between BeginChanges and EndChanges are merged into one
 * range, told when the outermost bracket closes. RecheckRow measures a row's file again through
 * MeasureAudioFile and updates the row.
 */
#include "filelist/SourceList.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <iterator>
#include <utility>

#include "filelist/MeasureAudioFile.h"
#include "util/RegularFile.h"
#include "util/TimeText.h"

template <typename F>
void TSourceList::Tell(F&& call) {
  // An observer may add or remove observers while it is told.
  const std::vector<TSourceListObserver*> observers = FObservers;
  for (TSourceListObserver* observer : observers)
    if (std::find(FObservers.begin(), FObservers.end(), observer) != FObservers.end())
      call(*observer);
}

TSourceList::~TSourceList() {
  Tell([](TSourceListObserver& o) { o.ListGone(); });
}

void TSourceList::AddObserver(TSourceListObserver* observer) {
  if (std::find(FObservers.begin(), FObservers.end(), observer) == FObservers.end())
    FObservers.push_back(observer);
}

void TSourceList::RemoveObserver(TSourceListObserver* observer) {
  std::erase(FObservers, observer);
}

// Keys grow down the list: rows are only appended, and removing keeps the order.
int TSourceList::IndexOfKey(int64_t key) const {
  // Keys start at 1, so 0 (no focus, nothing playing) and negatives never match a row.
  if (key <= 0) return -1;
  // Example: keys 1, 2, 5 and key 3: lower_bound lands on 5, which differs, so -1.
  const auto found = std::lower_bound(FRows.begin(), FRows.end(), key,
                                      [](const TListRow& row, int64_t k) { return row.Key < k; });
  if (found == FRows.end() || found->Key != key) return -1;
  return static_cast<int>(found - FRows.begin());
}

int TSourceList::Append(std::vector<TListRow> rows) {
  const int first = Count();
  // Empty input: no notifications, and the answer is the current count.
  if (rows.empty()) return first;
  // Example: 10 rows and 3 new ones give first 10, last 12.
  const int last = first + static_cast<int>(rows.size()) - 1;
  Tell([&](TSourceListObserver& o) { o.RowsAboutToBeInserted(first, last); });
  for (TListRow& row : rows) {
    // FNextKey never goes down, not even on Clear, so no key is given twice.
    row.Key = FNextKey++;
    row.Selected = false;
  }
  // A restored list of tens of thousands of rows is not held twice, even for a moment.
  if (FRows.empty()) {
    // Moving into an empty vector takes over the buffer instead of copying the rows.
    FRows = std::move(rows);
  } else {
    FRows.reserve(FRows.size() + rows.size());
    std::move(rows.begin(), rows.end(), std::back_inserter(FRows));
  }
  Tell([&](TSourceListObserver& o) { o.RowsInserted(first, last); });
  return first;
}

int TSourceList::AppendMeasured(std::string path, int32_t seconds, int64_t bytes) {
  std::vector<TListRow> rows(1);
  rows[0].Path = std::move(path);
  rows[0].State = TRowState::rsUsable;
  rows[0].Seconds = seconds;
  rows[0].ByteLength = bytes;
  return Append(std::move(rows));
}

int TSourceList::AppendUnusable(std::string path, std::string reason) {
  std::vector<TListRow> rows(1);
  rows[0].Path = std::move(path);
  rows[0].State = TRowState::rsUnusable;
  rows[0].Note = std::move(reason);
  return Append(std::move(rows));
}

void TSourceList::Remove(std::vector<int> rows) {
  // Out-of-range rows are dropped, then sorting and deduplication give the order that the binary
  // searches and the run detection below need.
  std::erase_if(rows, [this](int row) { return row < 0 || row >= Count(); });
  if (rows.empty()) return;
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());

  // Focus and playing are read as indices before anything is erased; afterwards those indices
  // would point elsewhere.
  const int focused = Focused();
  const bool focusGoes = focused >= 0 && std::binary_search(rows.begin(), rows.end(), focused);
  int64_t newFocus = FFocusKey;
  if (focusGoes) {
    // The first row after the focused one that stays, else the last that stays.
    newFocus = 0;
    // Example: rows 0 to 5, focus on 2, removing 2 and 3: the focus moves to the key of row 4.
    // Removing 2 to 5 moves it to row 1; removing all leaves 0, no focus.
    for (int row = focused + 1; row < Count() && newFocus == 0; ++row)
      if (!std::binary_search(rows.begin(), rows.end(), row)) newFocus = KeyOf(row);
    for (int row = focused - 1; row >= 0 && newFocus == 0; --row)
      if (!std::binary_search(rows.begin(), rows.end(), row)) newFocus = KeyOf(row);
  }
  const int playing = Playing();
  bool selectionChanged = false;
  // From the bottom up, a run of neighbours at a time: the numbers above stay right.
  for (size_t end = rows.size(); end > 0;) {
    // Example: rows 1, 2, 3, 7: the first run is 7 to 7, the next 1 to 3; erasing 7 first leaves 1
    // to 3 where they were.
    size_t begin = end - 1;
    while (begin > 0 && rows[begin - 1] == rows[begin] - 1) --begin;
    const int first = rows[begin];
    const int last = rows[end - 1];
    Tell([&](TSourceListObserver& o) { o.RowsAboutToBeRemoved(first, last); });
    for (int row = first; row <= last; ++row) selectionChanged |= Row(row).Selected;
    FRows.erase(FRows.begin() + first, FRows.begin() + last + 1);
    Tell([&](TSourceListObserver& o) { o.RowsRemoved(first, last); });
    end = begin;
  }
  // Playing() is -1 now only when the playing row was among those removed; its old index no longer
  // exists, so -1 is told for both.
  if (playing >= 0 && Playing() < 0) {
    FPlayingKey = 0;
    Tell([&](TSourceListObserver& o) { o.PlayingChanged(-1, -1); });
  }
  // Told after all rows are gone, so an observer reading Focused() gets the new row.
  if (focusGoes) {
    FFocusKey = newFocus;
    Tell([](TSourceListObserver& o) { o.FocusChanged(); });
  }
  if (selectionChanged) Tell([](TSourceListObserver& o) { o.SelectionChanged(); });
}

void TSourceList::RemoveSelected() {
  std::vector<int> rows = SelectedRows();
  if (rows.empty()) {
    const int focused = Focused();
    if (focused < 0) return;
    // Selecting first sends a SelectionChanged of its own; Remove then sends another since a
    // selected row goes.
    SetSelected(focused, true);
    rows = {focused};
  }
  Remove(std::move(rows));
}

void TSourceList::Clear() {
  if (FRows.empty()) return;
  // All rows form one run, so this is one removal pair from 0 to the last row, and focus and
  // playing both go.
  std::vector<int> rows(FRows.size());
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<int>(i);
  Remove(std::move(rows));
}

void TSourceList::RowChanged(int row, bool lookChanged) {
  if (FBatchDepth > 0) {
    // Only the bounding range is kept: changes to rows 3 and 9 give one RowsChanged(3, 9), which
    // also covers the rows between.
    FBatchFirst = FBatchFirst < 0 ? row : std::min(FBatchFirst, row);
    FBatchLast = std::max(FBatchLast, row);
    FBatchLook |= lookChanged;
    return;
  }
  Tell([&](TSourceListObserver& o) { o.RowsChanged(row, row, lookChanged); });
}

void TSourceList::BeginChanges() {
  ++FBatchDepth;
}

void TSourceList::EndChanges() {
  // An EndChanges without a matching BeginChanges is ignored; inner brackets and batches with no
  // change tell nothing.
  if (FBatchDepth == 0 || --FBatchDepth > 0 || FBatchFirst < 0) return;
  const int first = FBatchFirst;
  // Rows removed within the batch may have shortened the list.
  const int last = std::min(FBatchLast, Count() - 1);
  const bool look = FBatchLook;
  FBatchFirst = FBatchLast = -1;
  FBatchLook = false;
  if (first <= last) Tell([&](TSourceListObserver& o) { o.RowsChanged(first, last, look); });
}

void TSourceList::SetMeasured(int row, int32_t seconds, int64_t bytes) {
  // The row must exist: there is no range check here.
  TListRow& r = FRows[static_cast<size_t>(row)];
  // Only leaving the unusable state changes the look; waiting or short to usable changes the
  // duration alone.
  const bool look = r.Unusable();
  r.State = TRowState::rsUsable;
  r.Seconds = seconds;
  r.ByteLength = bytes;
  r.Note.clear();
  // Clearing alone keeps the note's memory; shrinking gives it back.
  r.Note.shrink_to_fit();
  RowChanged(row, look);
}

void TSourceList::SetUnusable(int row, std::string reason) {
  TListRow& r = FRows[static_cast<size_t>(row)];
  const bool look = !r.Unusable();
  r.State = TRowState::rsUnusable;
  r.Seconds = 0;
  r.ByteLength = 0;
  r.Note = std::move(reason);
  RowChanged(row, look);
}

void TSourceList::SetDecodedLength(int row, double seconds, double claimedSeconds) {
  if (row < 0 || row >= Count()) return;
  TListRow& r = FRows[static_cast<size_t>(row)];
  // Example: 10,000,000 bytes claiming 100 s, 25.5 s decode: Seconds becomes 25 and ByteLength
  // 2,550,000. The state is short afterwards, so this check turns away any later call.
  if (r.State != TRowState::rsUsable || seconds < 0 || claimedSeconds <= seconds) return;
  const auto timeText = [](double s) { return SecondsToTimeText(static_cast<int32_t>(s)); };
  r.State = TRowState::rsShort;
  r.Seconds = static_cast<int32_t>(seconds);
  // In proportion: the bytes count the same PCM as the claim did.
  r.ByteLength = std::llround(static_cast<double>(r.ByteLength) * seconds / claimedSeconds);
  r.Note = "Cut short or damaged: only " + timeText(seconds) + " of the " +
           timeText(claimedSeconds) + " its header gives can be played";
  RowChanged(row, false);
}

void TSourceList::SetFocused(int row) {
  const int64_t key = KeyOf(row);
  // A row out of range gives key 0, which clears the focus; no change, no notification.
  if (key == FFocusKey) return;
  FFocusKey = key;
  Tell([](TSourceListObserver& o) { o.FocusChanged(); });
}

std::vector<int> TSourceList::SelectedRows() const {
  std::vector<int> rows;
  for (int row = 0; row < Count(); ++row)
    if (Row(row).Selected) rows.push_back(row);
  return rows;
}

bool TSourceList::AnySelected() const {
  return std::any_of(FRows.begin(), FRows.end(), [](const TListRow& row) { return row.Selected; });
}

void TSourceList::SetSelected(int row, bool selected) {
  // Out of range or already so: nothing changes and nothing is told.
  if (row < 0 || row >= Count() || Row(row).Selected == selected) return;
  FRows[static_cast<size_t>(row)].Selected = selected;
  Tell([](TSourceListObserver& o) { o.SelectionChanged(); });
}

void TSourceList::SelectRange(int first, int last, bool add) {
  first = std::max(first, 0);
  last = std::min(last, Count() - 1);
  bool changed = false;
  // Every row is visited: with `add` false, rows outside the range are unselected. ClearSelection
  // passes 0 to -1, an empty range, to unselect all.
  for (int row = 0; row < Count(); ++row) {
    const bool inside = row >= first && row <= last;
    TListRow& r = FRows[static_cast<size_t>(row)];
    const bool selected = inside || (add && r.Selected);
    changed |= r.Selected != selected;
    r.Selected = selected;
  }
  if (changed) Tell([](TSourceListObserver& o) { o.SelectionChanged(); });
}

void TSourceList::ChangeSelection(const std::vector<std::pair<int, int>>& off,
                                  const std::vector<std::pair<int, int>>& on) {
  bool changed = false;
  // `off` is applied before `on`, so a row in both ends up selected; ranges are clamped to the
  // list.
  for (const auto& ranges : {std::pair{&off, false}, std::pair{&on, true}})
    for (const auto& [first, last] : *ranges.first)
      for (int row = std::max(first, 0); row <= std::min(last, Count() - 1); ++row) {
        TListRow& r = FRows[static_cast<size_t>(row)];
        changed |= r.Selected != ranges.second;
        r.Selected = ranges.second;
      }
  if (changed) Tell([](TSourceListObserver& o) { o.SelectionChanged(); });
}

void TSourceList::ClearSelection() {
  SelectRange(0, -1, false);
}

void TSourceList::SelectOnly(int row) {
  SelectRange(row, row, false);
  SetFocused(row);
}

int TSourceList::FocusSomeRow() {
  // Row 0 is selected just before, so the first selected row is always row 0.
  if (Focused() < 0 && !Empty()) {
    SetSelected(0, true);
    SetFocused(SelectedRows().front());
  }
  return Focused();
}

void TSourceList::SetPlaying(int row) {
  const int64_t key = KeyOf(row);
  if (key == FPlayingKey) return;
  // Both indices are read around the key change, -1 where there is no row.
  const int old = Playing();
  FPlayingKey = key;
  const int now = Playing();
  Tell([&](TSourceListObserver& o) { o.PlayingChanged(old, now); });
}

std::string FolderOfPath(const std::string& path) {
  // Examples: "/a/b.mp3" gives "/a", "/b.mp3" gives "/", "b.mp3" gives "".
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string NameOfPath(const std::string& path) {
  const size_t slash = path.rfind('/');
  // A path ending in "/" gives an empty name.
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string RowTip(const TListRow& row) {
  std::string tip = row.Path;
  if (!row.Note.empty()) tip += "\n" + row.Note;
  return tip;
}

bool RecheckRow(TSourceList& list, int row) {
  if (row < 0 || row >= list.Count()) return false;
  const TListRow& r = list.Row(row);
  // Existence is checked first, so a measured or short row whose file has gone also becomes
  // unusable.
  if (!PathExists(r.Path)) {
    // Already so: nothing changes, nothing to tell.
    if (!r.Unusable() || r.Note != "not found") list.SetUnusable(row, "not found");
    return false;
  }
  // Usable and short rows with their file present are answered true without opening the file.
  if (!r.Unusable() && !r.Waiting()) return true;
  TAudioFileLength length;
  try {
    length = MeasureAudioFile(r.Path);
  } catch (const std::exception& e) {
    list.SetUnusable(row, std::string("cannot be opened: ") + e.what());
    return false;
  }
  list.SetMeasured(row, length.Seconds, length.Bytes);
  return true;
}
