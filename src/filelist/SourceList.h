// The rows of the source file list as plain data: each file's name as file-name bytes,
// its audio length, what is known about the file, and a key of its own; which row has
// the focus, which are selected and which one plays. Whoever shows or reads the list
// (the list view, the preview, the conversion, the settings) watches it through
// TSourceListObserver and changes it here.
//
// Threads: the thread that made it, and only that one (the UI thread in the program).
// Observers are called on that thread, from inside the change that concerns them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// What is known about a row's file.
enum class TRowState : uint8_t {
  rsWaiting,   // restored at start, its length not measured yet
  rsUsable,    // measured: its length is known
  rsUnusable,  // kept for a file that cannot be used now (Note says why), no length
  rsShort,     // decodes shorter than its header claims: the length is what decodes,
               // Note says why
};

struct TListRow {
  std::string Path;        // file-name bytes
  std::string Note;        // why the file cannot be used, or why it plays shorter; else empty
  int64_t ByteLength = 0;  // audio bytes; 0 while waiting and while unusable
  int64_t Key = 0;         // the list's own key: keys grow down the list, never reused
  int32_t Seconds = 0;     // the length shown; 0 while waiting and while unusable
  TRowState State = TRowState::rsWaiting;
  bool Selected = false;

  bool Waiting() const { return State == TRowState::rsWaiting; }
  bool Unusable() const { return State == TRowState::rsUnusable; }
};

// Rows are counted from 0; a range runs from `first` to `last`, both included. Every
// method has an empty default, so an observer overrides only what it needs.
class TSourceListObserver {
 public:
  virtual ~TSourceListObserver() = default;
  virtual void RowsAboutToBeInserted(int /*first*/, int /*last*/) {}
  virtual void RowsInserted(int /*first*/, int /*last*/) {}
  virtual void RowsAboutToBeRemoved(int /*first*/, int /*last*/) {}
  virtual void RowsRemoved(int /*first*/, int /*last*/) {}
  // Lengths, states or notes of rows in the range changed. `lookChanged`: a row became
  // unusable or usable again, which changes its whole look, not only its duration.
  virtual void RowsChanged(int /*first*/, int /*last*/, bool /*lookChanged*/) {}
  virtual void FocusChanged() {}
  virtual void SelectionChanged() {}
  // -1 for no row.
  virtual void PlayingChanged(int /*oldRow*/, int /*newRow*/) {}
  // The list is being destroyed: it must not be used any more.
  virtual void ListGone() {}
};

class TSourceList {
 public:
  TSourceList() = default;
  ~TSourceList();
  TSourceList(const TSourceList&) = delete;
  TSourceList& operator=(const TSourceList&) = delete;

  // Not owned; an observer removes itself before it goes.
  void AddObserver(TSourceListObserver* observer);
  void RemoveObserver(TSourceListObserver* observer);

  int Count() const { return static_cast<int>(FRows.size()); }
  bool Empty() const { return FRows.empty(); }
  const TListRow& Row(int row) const { return FRows[static_cast<size_t>(row)]; }
  const std::vector<TListRow>& Rows() const { return FRows; }
  // The row of `key`, or -1 when it has been removed.
  int IndexOfKey(int64_t key) const;

  // Appends rows: each gets a fresh key and is not selected; Path, State and the lengths
  // are taken as given. One notification for all of them. Answers the first new row.
  int Append(std::vector<TListRow> rows);
  // One measured row.
  int AppendMeasured(std::string path, int32_t seconds, int64_t bytes);
  // One row kept for a file that cannot be used, with why.
  int AppendUnusable(std::string path, std::string reason);
  // Removes the rows given (any order, repeats allowed). The focus on a removed row moves
  // to the first row after them, or to the last row when none is after; the playing mark
  // on a removed row goes. Contiguous rows go in one notification, from the bottom up.
  void Remove(std::vector<int> rows);
  // The selected rows, or the focused one when none is selected (which then is selected
  // while it goes).
  void RemoveSelected();
  void Clear();

  // Changes to one row. Each tells its observers at once, unless a TChangeBatch is open:
  // then one notification at its end covers every row changed within it.
  // Measured: usable with this length, its note forgotten.
  void SetMeasured(int row, int32_t seconds, int64_t bytes);
  // Kept, greyed, without a length: `reason` says why, such as "not found".
  void SetUnusable(int row, std::string reason);
  // Decoding found the file shorter than it claimed: only `seconds` of `claimedSeconds`
  // decode. The length becomes what decodes (the bytes in proportion) and the note says
  // why. Once only: a row already short keeps its first note; nothing for a waiting or
  // unusable row, or when the claim is not longer.
  void SetDecodedLength(int row, double seconds, double claimedSeconds);
  void BeginChanges();
  void EndChanges();

  // The focused row, or -1.
  int Focused() const { return IndexOfKey(FFocusKey); }
  // -1 for none.
  void SetFocused(int row);

  bool IsSelected(int row) const { return Row(row).Selected; }
  std::vector<int> SelectedRows() const;
  bool AnySelected() const;
  void SetSelected(int row, bool selected);
  // Selects exactly the rows from `first` to `last` added to (`add`) or in place of the
  // selection so far; one notification.
  void SelectRange(int first, int last, bool add);
  // Unselects the ranges `off`, then selects the ranges `on` (pairs of first and last
  // row); one notification.
  void ChangeSelection(const std::vector<std::pair<int, int>>& off,
                       const std::vector<std::pair<int, int>>& on);
  void ClearSelection();
  // `row` the only selected row and the focused one.
  void SelectOnly(int row);
  // Makes sure a row has the focus: with none focused, row 0 is selected (the selection
  // stays) and the first selected row takes the focus. The focused row, -1 when empty.
  int FocusSomeRow();

  // The row whose file the preview has open, or -1.
  int Playing() const { return IndexOfKey(FPlayingKey); }
  void SetPlaying(int row);

 private:
  template <typename F>
  void Tell(F&& call);
  void RowChanged(int row, bool lookChanged);
  int64_t KeyOf(int row) const { return row < 0 || row >= Count() ? 0 : Row(row).Key; }

  std::vector<TListRow> FRows;
  std::vector<TSourceListObserver*> FObservers;
  int64_t FNextKey = 1;
  int64_t FFocusKey = 0;  // 0: none
  int64_t FPlayingKey = 0;
  int FBatchDepth = 0;
  int FBatchFirst = -1;
  int FBatchLast = -1;
  bool FBatchLook = false;
};

// One BeginChanges/EndChanges bracket, closed also when an error escapes the batch.
class TChangeBatch {
 public:
  explicit TChangeBatch(TSourceList& list) : FList(list) { FList.BeginChanges(); }
  ~TChangeBatch() { FList.EndChanges(); }
  TChangeBatch(const TChangeBatch&) = delete;
  TChangeBatch& operator=(const TChangeBatch&) = delete;

 private:
  TSourceList& FList;
};

// The folder part of a path, as the folder column shows it; empty for a bare name.
std::string FolderOfPath(const std::string& path);
// The name part of a path.
std::string NameOfPath(const std::string& path);
// The row's full path with why its file cannot be used, and why it plays shorter, each
// on a line of its own, as file-name bytes.
std::string RowTip(const TListRow& row);

// Looks whether the row's file can be used now. A row kept for a file that is there
// again, or one still waiting for its length, is measured and becomes usable; a row whose
// file has gone becomes unusable, "not found". A measured row whose file is there is not
// opened. True when the row is usable afterwards (short counts as usable); false for no
// row.
bool RecheckRow(TSourceList& list, int row);
