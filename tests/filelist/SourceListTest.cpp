// The source list's rows as data, without any window: what each edit leaves in the rows,
// the focus, the selection and the playing mark, and what the observers are told.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "filelist/SourceList.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"

namespace {

// Writes down every notification as a word, in order.
class TRecorder : public TSourceListObserver {
 public:
  // Holds each notification as a word and its two numbers, for example "+? 0..2".
  std::vector<std::string> Told;

  // A "?" marks the notification sent before the change; the plain sign marks the one sent after
  // it.
  void RowsAboutToBeInserted(int first, int last) override { Add("+?", first, last); }
  void RowsInserted(int first, int last) override { Add("+", first, last); }
  void RowsAboutToBeRemoved(int first, int last) override { Add("-?", first, last); }
  void RowsRemoved(int first, int last) override { Add("-", first, last); }
  // "look" means the row's appearance changed, such as being greyed or ungreyed. "change" means
  // only its data changed.
  void RowsChanged(int first, int last, bool lookChanged) override {
    Add(lookChanged ? "look" : "change", first, last);
  }
  void FocusChanged() override { Told.push_back("focus"); }
  void SelectionChanged() override { Told.push_back("selection"); }
  void PlayingChanged(int oldRow, int newRow) override { Add("playing", oldRow, newRow); }
  void ListGone() override { Told.push_back("gone"); }

 private:
  // Writes the entry as "what a..b", for example "playing 2..-1" when the mark leaves row 2.
  void Add(const char* what, int a, int b) {
    Told.push_back(std::string(what) + " " + std::to_string(a) + ".." + std::to_string(b));
  }
};

// The rows' names (the path's last letter), a '*' after a selected one, '>' before the
// focused one, '!' after the playing one.
std::string Shape(const TSourceList& list) {
  std::string shape;
  for (int row = 0; row < list.Count(); ++row) {
    if (row == list.Focused()) shape += '>';
    // Each path ends in its one-letter name, so "/m/c" shows as c.
    shape += list.Row(row).Path.back();
    if (list.IsSelected(row)) shape += '*';
    if (row == list.Playing()) shape += '!';
    shape += ' ';
  }
  // Drops the space after the last row, so an empty list gives "".
  if (!shape.empty()) shape.pop_back();
  return shape;
}

// A list of rows a..f, each measured.
void Fill(TSourceList& list, const std::string& names = "abcdef") {
  // Each row is appended on its own with a length of 1 second, so every row counts as usable.
  for (const char name : names) list.AppendMeasured(std::string("/m/") + name, 1, 100);
}

// Only Edit is recorded, because the recorder is attached after Setup has run.
struct TEditCase {
  const char* Name;
  std::function<void(TSourceList&)> Setup;  // before recording
  std::function<void(TSourceList&)> Edit;   // recorded
  std::string Shape;                        // afterwards
  std::vector<std::string> Told;
};

TEST(SourceListTest, EditsLeaveTheRowsFocusSelectionAndMarkAndTellInOrder) {
  const auto none = [](TSourceList&) {};
  const std::vector<TEditCase> cases = {
      {"appending rows one by one",
       none,
       [](TSourceList& l) { Fill(l, "abc"); },
       "a b c",
       {"+? 0..0", "+ 0..0", "+? 1..1", "+ 1..1", "+? 2..2", "+ 2..2"}},
      {"append many at once",
       none,
       [](TSourceList& l) {
         std::vector<TListRow> rows(3);
         rows[0].Path = "/m/x";
         rows[1].Path = "/m/y";
         rows[2].Path = "/m/z";
         // The Selected flag given here is ignored: the shape "x y z" shows no star.
         rows[1].Selected = true;  // a new row comes unselected
         l.Append(std::move(rows));
       },
       "x y z",
       {"+? 0..2", "+ 0..2"}},
      {"remove scattered rows: runs from the bottom up",
       [](TSourceList& l) { Fill(l); },
       [](TSourceList& l) {
         // Duplicates and order are ignored. The rows form two runs, 0..1 and 4..5, and the lower
         // run is removed last so its numbers stay valid.
         l.Remove({4, 0, 1, 5, 1});
       },
       "c d",
       {"-? 4..5", "- 4..5", "-? 0..1", "- 0..1"}},
      {"remove rows out of range only: nothing",
       [](TSourceList& l) { Fill(l, "ab"); },
       [](TSourceList& l) {
         // With two rows, -1 and 2 are both out of range, so nothing is removed and nothing is
         // told.
         l.Remove({-1, 2});
       },
       "a b",
       {}},
      {"the focus on a removed row moves to the first row after",
       [](TSourceList& l) {
         Fill(l);
         l.SetFocused(1);
       },
       [](TSourceList& l) {
         // The focus was on b. It moves to d, the first row after the removed run, which is now
         // row 1.
         l.Remove({1, 2});
       },
       "a >d e f",
       {"-? 1..2", "- 1..2", "focus"}},
      {"the focus on removed last rows moves to the last row left",
       [](TSourceList& l) {
         Fill(l);
         l.SetFocused(4);
       },
       [](TSourceList& l) {
         // No row follows the removed run, so the focus falls back to c, the last row left.
         l.Remove({3, 4, 5});
       },
       "a b >c",
       {"-? 3..5", "- 3..5", "focus"}},
      {"a focus above the removed rows stays on its row",
       [](TSourceList& l) {
         Fill(l);
         l.SetFocused(3);
       },
       [](TSourceList& l) { l.Remove({0}); },
       "b c >d e f",
       {"-? 0..0", "- 0..0"}},
      {"remove selected: the selection goes, the focus stays",
       [](TSourceList& l) {
         Fill(l);
         l.SetSelected(1, true);
         l.SetSelected(3, true);
         l.SetFocused(0);
       },
       [](TSourceList& l) { l.RemoveSelected(); },
       ">a c e f",
       {"-? 3..3", "- 3..3", "-? 1..1", "- 1..1", "selection"}},
      {"remove selected without a selection takes the focused row",
       [](TSourceList& l) {
         Fill(l, "abc");
         l.SetFocused(1);
       },
       [](TSourceList& l) { l.RemoveSelected(); },
       "a >c",
       {"selection", "-? 1..1", "- 1..1", "focus", "selection"}},
      {"remove selected with neither: nothing",
       [](TSourceList& l) { Fill(l, "abc"); },
       [](TSourceList& l) { l.RemoveSelected(); },
       "a b c",
       {}},
      {"the playing row removed loses its mark",
       [](TSourceList& l) {
         Fill(l, "abc");
         l.SetPlaying(1);
       },
       [](TSourceList& l) { l.Remove({1}); },
       "a c",
       {"-? 1..1", "- 1..1", "playing -1..-1"}},
      {"the mark follows its row up",
       [](TSourceList& l) {
         Fill(l, "abc");
         l.SetPlaying(2);
       },
       [](TSourceList& l) { l.Remove({0}); },
       "b c!",
       {"-? 0..0", "- 0..0"}},
      {"clear",
       [](TSourceList& l) {
         Fill(l, "abc");
         l.SelectOnly(2);
         l.SetPlaying(0);
       },
       [](TSourceList& l) { l.Clear(); },
       "",
       {"-? 0..2", "- 0..2", "playing -1..-1", "focus", "selection"}},
      {"select only: one row selected and focused",
       [](TSourceList& l) {
         Fill(l, "abc");
         l.SetSelected(0, true);
       },
       [](TSourceList& l) { l.SelectOnly(2); },
       "a b >c*",
       {"selection", "focus"}},
      {"select a range added to the selection",
       [](TSourceList& l) {
         Fill(l);
         l.SetSelected(0, true);
       },
       [](TSourceList& l) { l.SelectRange(3, 4, true); },
       "a* b c d* e* f",
       {"selection"}},
      {"a change of the view's selection in one notification",
       [](TSourceList& l) {
         Fill(l);
         l.SelectRange(0, 2, false);
       },
       [](TSourceList& l) {
         // The first ranges are deselected (b, c) and the second selected. The range 4..9 reaches
         // only rows e and f, which are the last rows.
         l.ChangeSelection({{1, 2}}, {{4, 9}});
       },
       "a* b c d e* f*",
       {"selection"}},
      {"selecting what is selected tells nothing",
       [](TSourceList& l) {
         Fill(l, "abc");
         l.SetSelected(1, true);
         l.SetFocused(1);
         l.SetPlaying(0);
       },
       [](TSourceList& l) {
         // Each call here repeats the state the list is already in, so no observer is called.
         l.SetSelected(1, true);
         l.SelectRange(1, 1, false);
         l.SetFocused(1);
         l.SetPlaying(0);
       },
       "a! >b* c",
       {}},
      {"the mark moves",
       [](TSourceList& l) {
         Fill(l, "abc");
         l.SetPlaying(0);
       },
       [](TSourceList& l) {
         l.SetPlaying(2);
         // The second call is -1, which clears the mark.
         l.SetPlaying(-1);
       },
       "a b c",
       {"playing 0..2", "playing 2..-1"}},
      {"changes of rows one by one",
       [](TSourceList& l) { Fill(l, "abc"); },
       [](TSourceList& l) {
         // Measuring c, a usable row, is a "change". Measuring b, which was unusable, ungreys it,
         // so it is a "look".
         l.SetUnusable(1, "not found");
         l.SetMeasured(2, 5, 500);
         l.SetMeasured(1, 5, 500);
       },
       "a b c",
       {"look 1..1", "change 2..2", "look 1..1"}},
      {"changes in a batch: one notification over their rows",
       [](TSourceList& l) { Fill(l); },
       [](TSourceList& l) {
         // Nested batches merge and tell once when the outermost one ends. The changed rows 4, 1
         // and 2 are reported as the span 1..4, which includes the untouched row 3.
         TChangeBatch outer(l);
         l.SetMeasured(4, 5, 500);
         {
           TChangeBatch inner(l);
           l.SetMeasured(1, 5, 500);
         }
         l.SetMeasured(2, 5, 500);
       },
       "a b c d e f",
       {"change 1..4"}},
      {"a batch that greys a row tells of the whole look",
       [](TSourceList& l) { Fill(l); },
       [](TSourceList& l) {
         TChangeBatch batch(l);
         l.SetMeasured(2, 5, 500);
         // One greyed row turns the whole batched notice into "look".
         l.SetUnusable(3, "not found");
       },
       "a b c d e f",
       {"look 2..3"}},
      {"a batch whose rows went meanwhile tells only of what is left",
       [](TSourceList& l) { Fill(l); },
       [](TSourceList& l) {
         TChangeBatch batch(l);
         l.SetMeasured(5, 5, 500);
         l.SetMeasured(3, 5, 500);
         // Rows 4 and 5 are removed inside the batch. The removal is told at once, and at the
         // batch's end only row 3 is left to report.
         l.Remove({4, 5});
       },
       "a b c d",
       {"-? 4..5", "- 4..5", "change 3..3"}},
  };
  // Each case gets a fresh list. The recorder is detached before the block ends: it is declared
  // after the list and destroyed first, and it must not get "gone" when the list goes.
  for (const TEditCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TSourceList list;
    c.Setup(list);
    TRecorder recorder;
    list.AddObserver(&recorder);
    c.Edit(list);
    EXPECT_EQ(Shape(list), c.Shape);
    EXPECT_EQ(recorder.Told, c.Told);
    list.RemoveObserver(&recorder);
  }
}

TEST(SourceListTest, KeysGrowDownTheListAndAreNeverReused) {
  TSourceList list;
  Fill(list, "abc");
  // Keys rise in append order: a < b < c.
  const int64_t lastKey = list.Row(2).Key;
  EXPECT_LT(list.Row(0).Key, list.Row(1).Key);
  EXPECT_LT(list.Row(1).Key, lastKey);
  list.Remove({2});
  EXPECT_EQ(list.IndexOfKey(lastKey), -1);
  // A row appended after a removal gets a key above the removed one, so that key is never handed
  // out again.
  Fill(list, "d");
  EXPECT_GT(list.Row(2).Key, lastKey);
  const int64_t keyOfD = list.Row(2).Key;
  list.Clear();
  Fill(list, "e");
  // Clear does not reset the counter either.
  EXPECT_GT(list.Row(0).Key, keyOfD);
  EXPECT_EQ(list.IndexOfKey(keyOfD), -1);

  // Each row found by its key after removals above it, as the measuring finds them.
  TSourceList many;
  Fill(many, "abcdefghij");
  std::vector<int64_t> keys;
  for (const TListRow& row : many.Rows()) keys.push_back(row.Key);
  // Keys are still found after rows above them have moved up.
  many.Remove({0, 3, 4, 9});
  for (size_t i = 0; i < keys.size(); ++i) {
    const int row = many.IndexOfKey(keys[i]);
    if (i == 0 || i == 3 || i == 4 || i == 9) {
      EXPECT_EQ(row, -1) << i;
    } else {
      ASSERT_GE(row, 0) << i;
      EXPECT_EQ(many.Row(row).Key, keys[i]);
    }
  }
  // Neither 0 nor a negative number is ever a key.
  EXPECT_EQ(many.IndexOfKey(0), -1);
  EXPECT_EQ(many.IndexOfKey(-5), -1);
}

TEST(SourceListTest, ARowsStateLengthsAndNote) {
  TSourceList list;
  std::vector<TListRow> waiting(1);
  waiting[0].Path = "/m/w.mp3";
  list.Append(std::move(waiting));
  EXPECT_TRUE(list.Row(0).Waiting());
  // A waiting row has no byte length yet.
  EXPECT_EQ(list.Row(0).ByteLength, 0);

  // A waiting or unusable row is never marked short: it has no length to cut.
  list.SetDecodedLength(0, 5, 10);
  EXPECT_TRUE(list.Row(0).Waiting());

  list.SetMeasured(0, 135, 1000000);
  list.SetDecodedLength(0, 60, 30);  // the claim is not longer: nothing
  EXPECT_EQ(list.Row(0).State, TRowState::rsUsable);
  // 67.5 of a claimed 135 seconds is short. Seconds is truncated to 67, and the bytes shrink in
  // proportion: 1000000 × 67.5 / 135 = 500000.
  list.SetDecodedLength(0, 67.5, 135);
  EXPECT_EQ(list.Row(0).State, TRowState::rsShort);
  EXPECT_EQ(list.Row(0).Seconds, 67);
  EXPECT_EQ(list.Row(0).ByteLength, 500000);  // in proportion
  EXPECT_EQ(RowTip(list.Row(0)),
            "/m/w.mp3\nCut short or damaged: only 01:07 of the 02:15 its header gives can be "
            "played");
  // A row already marked short keeps its first decoded length.
  list.SetDecodedLength(0, 10, 135);  // once only
  EXPECT_EQ(list.Row(0).Seconds, 67);

  list.SetUnusable(0, "not found");
  EXPECT_TRUE(list.Row(0).Unusable());
  // An unusable row loses its byte length.
  EXPECT_EQ(list.Row(0).ByteLength, 0);
  EXPECT_EQ(RowTip(list.Row(0)), "/m/w.mp3\nnot found");
  // Measuring the row again makes it usable and clears the note from its tip.
  list.SetMeasured(0, 1, 176400);
  EXPECT_EQ(list.Row(0).State, TRowState::rsUsable);
  EXPECT_EQ(RowTip(list.Row(0)), "/m/w.mp3");

  for (const auto& [path, folder, name] : {std::tuple{"/m/sub/x.mp3", "/m/sub", "x.mp3"},
                                           {"/x.mp3", "/", "x.mp3"},
                                           {"x.mp3", "", "x.mp3"},
                                           {"/m/dir/", "/m/dir", ""}}) {
    EXPECT_EQ(FolderOfPath(path), folder) << path;
    EXPECT_EQ(NameOfPath(path), name) << path;
  }
}

// Looking at a row's file again, with real files: one not there, one there but not audio,
// one back, one measured whose file is there and is not opened again.
TEST(SourceListTest, RecheckFollowsTheFileOnDisk) {
  TTempDir dir;
  const std::string tone = ToneFixture("tone-1s.wav", 1.0);
  const std::string path = dir / "drive/a.wav";
  TSourceList list;
  list.AppendUnusable(path, "not found");
  TRecorder recorder;
  list.AddObserver(&recorder);

  // The file is still missing and the note is unchanged, so the row does not change and nothing is
  // told.
  EXPECT_FALSE(RecheckRow(list, 0));
  EXPECT_TRUE(recorder.Told.empty()) << "nothing changed, nothing told";

  std::filesystem::create_directories(dir / "drive");
  WriteFile(path, "no audio");
  // A file that exists but holds no audio stays unusable, with a note that begins "cannot be
  // opened: ".
  EXPECT_FALSE(RecheckRow(list, 0));
  EXPECT_TRUE(list.Row(0).Note.starts_with("cannot be opened: ")) << list.Row(0).Note;

  std::filesystem::remove(path);
  std::filesystem::copy_file(tone, path);
  // A real one-second tone makes the row usable, with its length and bytes and no note.
  EXPECT_TRUE(RecheckRow(list, 0));
  EXPECT_EQ(list.Row(0).State, TRowState::rsUsable);
  EXPECT_EQ(list.Row(0).Seconds, 1);
  EXPECT_EQ(list.Row(0).ByteLength, 176400);
  EXPECT_TRUE(list.Row(0).Note.empty());

  // Measured and there: not opened, so a file become unreadable still counts as usable
  // until it is played.
  WriteFile(path, "no audio");
  recorder.Told.clear();
  // A row already measured whose file exists is not opened again, so true is returned and nothing
  // is told.
  EXPECT_TRUE(RecheckRow(list, 0));
  EXPECT_TRUE(recorder.Told.empty());

  std::filesystem::remove(path);
  // Once the file is gone, the row is unusable again with "not found".
  EXPECT_FALSE(RecheckRow(list, 0));
  EXPECT_EQ(list.Row(0).Note, "not found");
  EXPECT_FALSE(RecheckRow(list, 1));  // no such row
  list.RemoveObserver(&recorder);
}

TEST(SourceListTest, ObserversAreToldTheListGoesAndMayLeaveWhileTold) {
  TRecorder staying;
  {
    TSourceList list;
    // One that leaves on the first notification: the others are still told.
    struct TLeaving : TSourceListObserver {
      TSourceList* List = nullptr;
      int Told = 0;
      void RowsInserted(int, int) override {
        ++Told;
        List->RemoveObserver(this);
      }
    } leaving;
    leaving.List = &list;
    list.AddObserver(&leaving);
    list.AddObserver(&staying);
    // Adding the same observer a second time is ignored, so it is told each thing once.
    list.AddObserver(&staying);  // once only
    // Two appends take place, but the leaving observer sees only the first.
    Fill(list, "ab");
    EXPECT_EQ(leaving.Told, 1);
    staying.Told.clear();
  }
  // Destroying the list tells each remaining observer "gone", and the one that left is not told.
  EXPECT_EQ(staying.Told, std::vector<std::string>{"gone"});
}

}  // namespace
