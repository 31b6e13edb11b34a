#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QStyle>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <QTreeView>
#include <set>

#include "MainFormFixture.h"
#include "audio/AudioStream.h"
#include "audio/Player.h"
#include "filelist/ui/PlayingMark.h"
#include "filelist/ui/SourceListModel.h"
#include "playback/ui/PreviewController.h"

namespace {

using TFileListTest = TMainFormTest;

void AddRows(TMainForm& form, const QStringList& names) {
  for (const QString& name : names)
    form.SourceList().AppendMeasured(("/music/" + name).toStdString(), 1, 176400);
}

TEST_F(TFileListTest, RowsCarryNumberNameDurationLengthAndPath) {
  List.AppendMeasured("/music/one.mp3", 65, 11466000);
  List.AppendMeasured("/music/sub dir/two.wav", 3725, 657090000);
  EXPECT_EQ(Rows(), (QStringList{"1 one.mp3 01:05", "2 two.wav 01:02:05"}));
  EXPECT_EQ(ListView.model()->columnCount(), 4);
  EXPECT_EQ(Cell(1, 3), "/music/sub dir");
  EXPECT_EQ(QString::fromStdString(List.Row(1).Path), "/music/sub dir/two.wav");
  EXPECT_EQ(List.Row(1).ByteLength, 657090000);
}

TEST_F(TFileListTest, RemovingSelectedRowsClosesUpTheNumbers) {
  AddRows(Form, {"a.mp3", "b.mp3", "c.mp3", "d.mp3", "e.mp3"});
  List.SetSelected(1, true);
  List.SetSelected(3, true);
  Form.FileList().RemoveSelected();
  EXPECT_EQ(Rows(), (QStringList{"1 a.mp3 00:01", "2 c.mp3 00:01", "3 e.mp3 00:01"}));
  EXPECT_EQ(Paths(), (QStringList{"/music/a.mp3", "/music/c.mp3", "/music/e.mp3"}));
}

TEST_F(TFileListTest, RemoveWithoutSelectionTakesTheFocusedRowOrNothing) {
  AddRows(Form, {"a.mp3", "b.mp3", "c.mp3"});
  List.SetFocused(-1);
  List.ClearSelection();
  Form.FileList().RemoveSelected();
  EXPECT_EQ(List.Count(), 3);

  List.SetFocused(1);
  ASSERT_TRUE(!List.AnySelected());
  Form.FileList().RemoveSelected();
  EXPECT_EQ(Rows(), (QStringList{"1 a.mp3 00:01", "2 c.mp3 00:01"}));
}

// Remove and Clear are reachable from the tool bar, the File menu and the popup menu.
TEST_F(TFileListTest, RemoveAndClearFromEveryEntry) {
  auto button = [&](const char* name) { return Form.findChild<QToolButton*>(name); };
  auto action = [&](const char* name) { return Form.findChild<QAction*>(name); };
  AddRows(Form, {"a.mp3", "b.mp3", "c.mp3", "d.mp3"});
  List.SetSelected(0, true);
  button("btnRemove")->click();
  List.SetSelected(0, true);
  action("N3")->trigger();
  List.SetSelected(0, true);
  action("pmiRemove1")->trigger();
  EXPECT_EQ(Rows(), (QStringList{"1 d.mp3 00:01"}));

  for (const char* name : {"btnClear", "ClearC1", "pmiClear1"}) {
    AddRows(Form, {"x.mp3", "y.mp3"});
    if (QToolButton* b = button(name))
      b->click();
    else
      action(name)->trigger();
    EXPECT_EQ(List.Count(), 0) << name;
  }
  action("ClearC1")->trigger();  // an empty list stays empty
  EXPECT_EQ(List.Count(), 0);
}

// An empty list says how to fill it, in its own area, and only while it is empty; the
// hint takes no click or drop from the list beneath it.
TEST_F(TFileListTest, AnEmptyListSaysHowToFillIt) {
  Form.resize(676, 481);
  Form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form, 30000));
  auto* hint = ListView.viewport()->findChild<QLabel*>("lbEmptyListHint");
  ASSERT_TRUE(hint);
  EXPECT_EQ(hint->text(), "Drop files or folders here, or use Add Files");
  // Not in the rows' colour: it is no row.
  EXPECT_NE(hint->palette().color(hint->foregroundRole()),
            ListView.palette().color(QPalette::Text));
  const auto shown = [&] {
    return hint->isVisible() && hint->geometry() == ListView.viewport()->rect();
  };
  EXPECT_TRUE(shown());
  EXPECT_EQ(ListView.viewport()->childAt(ListView.viewport()->rect().center()), nullptr);

  AddRows(Form, {"a.mp3", "b.mp3"});
  EXPECT_FALSE(hint->isVisible());
  List.SetSelected(0, true);
  Form.FileList().RemoveSelected();
  EXPECT_FALSE(hint->isVisible());
  List.SetSelected(0, true);
  Form.FileList().RemoveSelected();
  EXPECT_TRUE(shown());
  AddRows(Form, {"c.mp3"});
  Form.FileList().ClearList();
  EXPECT_TRUE(shown());
  // It follows the list's size.
  const QSize before = ListView.viewport()->size();
  Form.resize(900, 700);
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return ListView.viewport()->size() != before && shown(); }, 30000));
}

TEST_F(TFileListTest, HoveringARowShowsItsFullPath) {
  Form.resize(676, 481);
  Form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form, 30000));
  AddRows(Form, {"a.mp3", "b.mp3"});
  QWidget* viewport = ListView.viewport();
  const QPoint onRow = ListView.visualRect(ListView.model()->index(1, 0)).center();
  QHelpEvent overRow(QEvent::ToolTip, onRow, viewport->mapToGlobal(onRow));
  QCoreApplication::sendEvent(viewport, &overRow);
  EXPECT_EQ(QToolTip::text(), "/music/b.mp3");
  EXPECT_EQ(Cell(1, 1), "b.mp3");

  QString tip = "unchanged";
  Form.FileList().lvSourceFileInfoTip(-1, tip);
  EXPECT_EQ(tip, "unchanged");
  const QPoint below(10, viewport->height() - 5);
  QHelpEvent overEmpty(QEvent::ToolTip, below, viewport->mapToGlobal(below));
  QCoreApplication::sendEvent(viewport, &overEmpty);
  EXPECT_EQ(QToolTip::text(), "Righ click show popup menu");
}

// What a cell of the list shows, laid out as the style lays it out for painting.
struct TShownCell {
  QString Text;    // the text as elided into its room
  bool Marked;     // a picture is drawn
  QRect Picture;   // where the picture goes
  QRect TextRoom;  // where the text goes
  int HintHeight;  // the height the cell asks for
  int HintWidth;
};

class TCellProbe : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::initStyleOption;
};

TShownCell ShownCell(const QTreeView& list, int row, int column) {
  const QModelIndex index = list.model()->index(row, column);
  QStyleOptionViewItem option;
  option.initFrom(&list);
  option.widget = &list;
  option.font = list.font();
  option.fontMetrics = list.fontMetrics();
  const int icon = list.style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, &list);
  option.decorationSize = list.iconSize().isValid() ? list.iconSize() : QSize(icon, icon);
  option.textElideMode = list.textElideMode();
  option.showDecorationSelected = true;
  option.rect = list.visualRect(index);
  QAbstractItemDelegate* delegate = list.itemDelegateForIndex(index);
  if (auto* numbers = dynamic_cast<TNumberColumnDelegate*>(delegate))
    numbers->initStyleOption(&option, index);
  else
    TCellProbe().initStyleOption(&option, index);
  const QSize hint = delegate->sizeHint(option, index);
  const QStyle* style = list.style();
  const bool marked = option.features & QStyleOptionViewItem::HasDecoration;
  const QRect picture =
      marked ? style->subElementRect(QStyle::SE_ItemViewItemDecoration, &option, &list) : QRect();
  // The style keeps a margin on each side of the text.
  const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &list) + 1;
  const QRect room = style->subElementRect(QStyle::SE_ItemViewItemText, &option, &list)
                         .adjusted(margin, 0, -margin, 0);
  const QString text =
      option.features & QStyleOptionViewItem::HasDisplay
          ? option.fontMetrics.elidedText(option.text, option.textElideMode, room.width())
          : QString();
  return {text, marked, picture, room, hint.height(), hint.width()};
}

// Every row shows its own number in full, the playing row its mark beside it, all rows
// one height: while playing, when the mark moves on, after the playing row is deleted,
// and after the stop, with numbers of three digits.
TEST_F(TFileListTest, NumbersAndThePlayingMarkAreBothReadableInOneRowHeight) {
  Form.resize(676, 481);
  Form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form, 30000));
  TTempDir dir;
  // Rows 1, 2, 3 and 150 can play; the others only fill the list.
  for (int i = 0; i < 150; ++i) {
    if (i < 3 || i == 149)
      Form.FileList().AddFile(Tone(dir / ("row" + std::to_string(i + 1) + ".wav")), false);
    else
      List.AppendMeasured(("/music/filler " + QString::number(i + 1) + ".mp3").toStdString(), 1,
                          176400);
  }
  ASSERT_EQ(List.Count(), 150);
  QCoreApplication::processEvents();
  const int rowHeight = ListView.visualRect(ListView.model()->index(0, 0)).height();
  const TShownCell plain = ShownCell(ListView, 0, 0);

  const auto focus = [&](int row) {
    List.ClearSelection();
    List.SetSelected(row, true);
    List.SetFocused(row);
  };
  // Every row: its number in full; the mark only on `playing` (-1: none), beside the
  // number, within the cell; one height for all.
  const auto expectRows = [&](int playing, const char* when) {
    SCOPED_TRACE(when);
    QCoreApplication::processEvents();
    EXPECT_EQ(List.Playing(), playing);
    for (int row = 0; row < List.Count(); ++row) {
      const TShownCell cell = ShownCell(ListView, row, 0);
      ASSERT_EQ(cell.Text, QString::number(row + 1)) << "row " << row;
      ASSERT_EQ(Cell(row, 0), QString::number(row + 1));
      ASSERT_EQ(cell.Marked, row == playing) << "row " << row;
      ASSERT_EQ(ListView.model()->index(row, 0).data(Qt::DecorationRole).isValid(), row == playing);
      if (cell.Marked) {
        const QRect cellRect = ListView.visualRect(ListView.model()->index(row, 0));
        EXPECT_FALSE(cell.Picture.intersects(cell.TextRoom)) << "row " << row;
        EXPECT_TRUE(cellRect.contains(cell.Picture)) << "row " << row;
        EXPECT_LE(cell.Picture.height(), ListView.fontMetrics().height());
      }
      ASSERT_EQ(cell.HintHeight, plain.HintHeight) << "row " << row;
      ASSERT_EQ(cell.HintWidth, plain.HintWidth) << "row " << row;
      ASSERT_EQ(ListView.visualRect(ListView.model()->index(row, 0)).height(), rowHeight)
          << "row " << row;
    }
    // The column has the room its cells ask for: three digits and the mark.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ListView.columnWidth(0) >= plain.HintWidth; }, 30000));
  };
  expectRows(-1, "before playing");

  focus(0);
  Form.Preview().miPlay1Click();
  expectRows(0, "playing row 1");
  Form.Preview().WMPlayerEnd(Form.Player().GetFileNumber());  // row 1 ended: on to row 2
  expectRows(1, "the mark moved on to row 2");
  Form.Preview().miStop1Click();
  expectRows(-1, "stopped");
  focus(149);
  Form.Preview().miPlay1Click();
  expectRows(149, "playing row 150");
  Form.Preview().miStop1Click();
  expectRows(-1, "stopped after row 150");

  focus(1);
  Form.Preview().miPlay1Click();
  expectRows(1, "playing row 2");
  Form.FileList().RemoveSelected();  // the playing row goes; the preview goes on
  ASSERT_EQ(List.Count(), 149);
  expectRows(-1, "the playing row deleted");
  Form.Preview().WMPlayerEnd(Form.Player().GetFileNumber());
  Form.Preview().miStop1Click();
  expectRows(-1, "stopped after the delete");

  // A thousand rows and more widen the column for four digits.
  {
    TListUpdate batch(Form.FileList());
    for (int i = 149; i < 1000; ++i)
      List.AppendMeasured(("/music/more " + QString::number(i + 1) + ".mp3").toStdString(), 1, 1);
  }
  const int wideHint = ShownCell(ListView, 999, 0).HintWidth;
  EXPECT_GT(wideHint, plain.HintWidth);
  EXPECT_TRUE(QTest::qWaitFor([&] { return ListView.columnWidth(0) >= wideHint; }, 30000));
  EXPECT_EQ(ShownCell(ListView, 999, 0).Text, "1000");
}

// The name takes the width the other columns leave and is cut in its middle, so names
// that differ only near their end stay apart; the folder is shown, cut in its middle too,
// while the list holds files of more than one folder.
TEST_F(TFileListTest, TheFileColumnStretchesElidesInTheMiddleAndFoldersShowWhenTheyDiffer) {
  Form.resize(676, 481);
  Form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form, 30000));
  const QString longName = "Concert recording, main hall, microphone pair A, take ";
  for (int i = 1; i <= 8; ++i)
    List.AppendMeasured(("/music/live/" + longName + QString::number(i) + ".mp3").toStdString(), 60,
                        1);
  QCoreApplication::processEvents();
  QHeaderView& header = *ListView.header();
  EXPECT_TRUE(ListView.isColumnHidden(3));
  const auto sumOfWidths = [&] {
    int sum = 0;
    for (int column = 0; column < ListView.model()->columnCount(); ++column)
      if (!ListView.isColumnHidden(column)) sum += ListView.columnWidth(column);
    return sum;
  };
  // The columns settle after a change of width.
  const auto fills = [&] {
    return QTest::qWaitFor([&] { return sumOfWidths() == ListView.viewport()->width(); }, 30000);
  };
  EXPECT_TRUE(fills());

  const auto shownNames = [&](int column) {
    std::set<QString> names;
    for (int row = 0; row < List.Count(); ++row) {
      const QString shown = ShownCell(ListView, row, column).Text;
      EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();  // really cut
      names.insert(shown);
    }
    return names;
  };
  // Narrow enough that every name is cut: each still shows its own number.
  ListView.setColumnWidth(2, ListView.viewport()->width() - ListView.columnWidth(0) - 200);
  QCoreApplication::processEvents();
  EXPECT_TRUE(fills());
  EXPECT_EQ(shownNames(1).size(), 8u);
  EXPECT_TRUE(ShownCell(ListView, 6, 1).Text.endsWith("take 7.mp3"));

  // Given more width, the name takes all of it; a width the user gave another column
  // stays.
  ListView.setColumnWidth(2, 90);
  EXPECT_TRUE(fills());
  const int fileWidth = ListView.columnWidth(1);
  const int viewWidth = ListView.viewport()->width();
  Form.resize(976, 481);
  ASSERT_TRUE(QTest::qWaitFor([&] { return ListView.viewport()->width() > viewWidth; }, 30000));
  EXPECT_TRUE(fills());
  EXPECT_EQ(ListView.columnWidth(1), fileWidth + ListView.viewport()->width() - viewWidth);
  EXPECT_EQ(ListView.columnWidth(2), 90);
  EXPECT_TRUE(fills());

  // Files of a second folder bring the folder column; it is cut in its middle as well.
  const QString otherFolder = "/music/Archive of concerts/2019/Hall B";
  List.AppendMeasured((otherFolder + "/first.mp3").toStdString(), 60, 1);
  QCoreApplication::processEvents();
  EXPECT_FALSE(ListView.isColumnHidden(3));
  EXPECT_EQ(ListView.model()->headerData(3, Qt::Horizontal).toString(), "Folder");
  EXPECT_EQ(Cell(0, 3), "/music/live");
  EXPECT_EQ(Cell(8, 3), otherFolder);
  EXPECT_TRUE(fills());
  ListView.setColumnWidth(3, 150);
  QCoreApplication::processEvents();
  const QString shownFolder = ShownCell(ListView, 8, 3).Text;
  EXPECT_TRUE(shownFolder.startsWith("/music/")) << shownFolder.toStdString();
  EXPECT_TRUE(shownFolder.endsWith("Hall B")) << shownFolder.toStdString();

  // One folder again, by removing or in a batch: the column goes.
  List.SetSelected(8, true);
  Form.FileList().RemoveSelected();
  EXPECT_TRUE(ListView.isColumnHidden(3));
  {
    TListUpdate batch(Form.FileList());
    List.AppendMeasured("/elsewhere/x.mp3", 1, 1);
    List.AppendMeasured("/music/live/y.mp3", 1, 1);
  }
  EXPECT_FALSE(ListView.isColumnHidden(3));
  Form.FileList().ClearList();
  EXPECT_TRUE(ListView.isColumnHidden(3));
  EXPECT_EQ(header.sectionResizeMode(1), QHeaderView::Stretch);
}

// A stored file that is not there (its drive not mounted) keeps a greyed row with a dash
// for its duration and the reason in its tip; it is stored back, and becomes a normal row
// with its length when it is looked at again once the file is back.
TEST_F(TFileListTest, ARowKeptForAFileNotFoundIsGreyedAndComesBackWithItsFile) {
  Form.resize(676, 481);
  Form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form, 30000));
  TTempDir dir;
  const QString present = Tone(dir / "here.wav");
  const std::string gone = dir / "drive/Music/gone.wav";
  AddStoredFiles({present.toStdString(), gone});
  ASSERT_EQ(Rows(), (QStringList{"1 here.wav 00:01", QString("2 gone.wav \u2014")}));
  const int row = 1;
  EXPECT_TRUE(Messages.Messages.empty());
  EXPECT_TRUE(List.Row(row).Unusable());
  EXPECT_FALSE(List.Row(0).Unusable());
  EXPECT_EQ(List.Row(row).ByteLength, 0);
  EXPECT_EQ(Form.FileList().StoredFiles(), (std::vector<std::string>{present.toStdString(), gone}));
  const QColor normal = ListView.palette().color(QPalette::Text);
  for (int column = 0; column < ListView.model()->columnCount(); ++column) {
    EXPECT_NE(ListView.model()->index(row, column).data(Qt::ForegroundRole).value<QColor>(), normal)
        << column;
    EXPECT_EQ(ListView.model()->index(0, column).data(Qt::ForegroundRole), QVariant()) << column;
  }
  const auto tipOver = [&](int index) {
    const QPoint at = ListView.visualRect(ListView.model()->index(index, 0)).center();
    QHelpEvent over(QEvent::ToolTip, at, ListView.viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(ListView.viewport(), &over);
    return QToolTip::text();
  };
  EXPECT_EQ(tipOver(1), QString::fromStdString(gone) + "\nnot found");

  // Still not there: it stays as it is.
  EXPECT_FALSE(RecheckRow(List, row));
  EXPECT_EQ(Cell(row, 2), QString("\u2014"));

  // Back, but no audio: still kept, with the opener's reason.
  WriteFile(gone, "not audio");
  EXPECT_FALSE(RecheckRow(List, row));
  EXPECT_TRUE(List.Row(row).Unusable());
  EXPECT_TRUE(List.Row(row).Note.starts_with("cannot be opened: ")) << List.Row(row).Note;

  std::filesystem::remove(gone);
  Tone(gone);
  EXPECT_TRUE(RecheckRow(List, row));
  EXPECT_EQ(Rows(), (QStringList{"1 here.wav 00:01", "2 gone.wav 00:01"}));
  EXPECT_FALSE(List.Row(row).Unusable());
  EXPECT_EQ(List.Row(row).ByteLength, 176400);
  EXPECT_EQ(ListView.model()->index(row, 1).data(Qt::ForegroundRole), QVariant());
  EXPECT_EQ(tipOver(1), QString::fromStdString(gone));

  // A file that goes away is greyed when its row is looked at again.
  std::filesystem::remove(present.toStdString());
  Form.FileList().RecheckFiles();
  EXPECT_TRUE(List.Row(0).Unusable());
  EXPECT_EQ(Cell(0, 2), QString("\u2014"));
  EXPECT_FALSE(List.Row(row).Unusable());
  EXPECT_TRUE(Messages.Messages.empty());
}

// The restored list: every row at once, waiting for its length ("…"), measured apart in
// list order; a row wanted before its turn is measured on demand, as the preview and a
// conversion run want it. Removing or clearing rows meanwhile leaves nothing astray.
TEST_F(TFileListTest, RestoredRowsShowAtOnceAndAreMeasuredApart) {
  TTempDir dir;
  const QString a = Tone(dir / "a.wav");
  const std::string gone = dir / "gone.wav";
  const std::string text = dir / "notes.mp3";
  WriteFile(text, "just text");
  const QString b = Tone(dir / "b.wav");
  const std::vector<std::string> stored = {a.toStdString(), gone, text, b.toStdString()};
  Form.FileList().AddStoredFiles(stored);
  // No event has been handled: nothing can have come in.
  const QString waiting(QChar(0x2026));
  EXPECT_EQ(Rows(), (QStringList{"1 a.wav " + waiting, "2 gone.wav " + waiting,
                                 "3 notes.mp3 " + waiting, "4 b.wav " + waiting}));
  EXPECT_TRUE(Form.FileList().IsMeasuring());
  for (const TListRow& row : List.Rows()) EXPECT_EQ(row.ByteLength, 0);
  EXPECT_EQ(Form.FileList().StoredFiles(), stored);
  EXPECT_TRUE(RecheckRow(List, 3));
  EXPECT_EQ(List.Row(3).ByteLength, 176400);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Form.FileList().IsMeasuring(); }, 60000));
  EXPECT_EQ(Rows(), (QStringList{"1 a.wav 00:01", QString("2 gone.wav \u2014"), "3 b.wav 00:01"}));
  EXPECT_TRUE(List.Row(1).Unusable());
  EXPECT_TRUE(Messages.Messages.empty());

  // A run's rows: those still waiting are measured first, so its total counts them.
  Form.FileList().ClearList();
  Form.FileList().AddStoredFiles({a.toStdString(), b.toStdString()});
  Form.FileList().RecheckFiles();
  for (const TListRow& row : List.Rows()) EXPECT_EQ(row.ByteLength, 176400);

  // Rows removed while the others are measured; the rest close up and come in.
  Form.FileList().ClearList();
  std::vector<std::string> many;
  for (int i = 0; i < 150; ++i) many.push_back((i % 2 ? a : b).toStdString());
  Form.FileList().AddStoredFiles(many);
  for (int row = 0; row < 150; row += 3) List.SetSelected(row, true);
  Form.FileList().RemoveSelected();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Form.FileList().IsMeasuring(); }, 60000));
  ASSERT_EQ(List.Count(), 100);
  for (int row = 0; row < 100; ++row) {
    EXPECT_EQ(Cell(row, 0), QString::number(row + 1));
    EXPECT_EQ(List.Row(row).ByteLength, 176400) << row;
  }

  // Cleared while measuring: the measuring ends, and what was under way finds no row.
  Form.FileList().AddStoredFiles(many);
  Form.FileList().ClearList();
  EXPECT_FALSE(Form.FileList().IsMeasuring());
  // The measuring has ended, so whatever it sent is queued by now.
  QCoreApplication::processEvents();
  EXPECT_EQ(List.Count(), 0);

  // A list longer than the rows measured at a time: the measuring goes on to its end,
  // and rows added meanwhile are measured too.
  std::vector<std::string> longList;
  for (int i = 0; i < 5000; ++i) longList.push_back(dir / ("gone-" + std::to_string(i) + ".wav"));
  longList.push_back(a.toStdString());
  Form.FileList().AddStoredFiles(longList);
  ASSERT_TRUE(QTest::qWaitFor([&] { return List.Row(1000).Unusable(); }, 60000));
  Form.FileList().AddStoredFiles({b.toStdString()});
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Form.FileList().IsMeasuring(); }, 120000));
  ASSERT_EQ(List.Count(), 5002);
  for (int row = 0; row < 5000; ++row) ASSERT_TRUE(List.Row(row).Unusable()) << row;
  EXPECT_EQ(List.Row(5000).ByteLength, 176400);
  EXPECT_EQ(List.Row(5001).ByteLength, 176400);
}

TEST_F(TFileListTest, RowsKeptForFilesNotFoundAreRemovedAndClearedAsAnyRow) {
  TTempDir dir;
  const QString a = Tone(dir / "a.wav");
  const QString b = Tone(dir / "b.wav");
  AddStoredFiles({a.toStdString(), dir / "x.wav", b.toStdString(), dir / "y.wav"});
  ASSERT_EQ(List.Count(), 4);
  List.SetSelected(1, true);
  List.SetSelected(3, true);
  Form.FileList().RemoveSelected();
  EXPECT_EQ(Rows(), (QStringList{"1 a.wav 00:01", "2 b.wav 00:01"}));

  Form.FileList().AddMissingItem(dir / "z.wav");
  List.ClearSelection();
  List.SetFocused(2);
  Form.FileList().RemoveSelected();  // the focused row
  EXPECT_EQ(Paths(), (QStringList{a, b}));

  Form.FileList().AddMissingItem(dir / "z.wav");
  Form.findChild<QAction*>("ClearC1")->trigger();
  EXPECT_EQ(List.Count(), 0);
}

std::string OpenerMessage(const std::string& path) {
  try {
    OpenAudioStream(path, 0);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "opened";
}

TEST_F(TFileListTest, ABadFileWarnsWhenLoudAndIsSkippedQuietly) {
  TTempDir dir;
  const std::string bad = dir / "not audio.mp3";
  WriteFile(bad, "This is text, not MPEG audio.\n");
  const std::string message = OpenerMessage(bad);
  ASSERT_NE(message, "opened");

  Form.FileList().AddFile(QString::fromStdString(bad), true);
  EXPECT_TRUE(Messages.Messages.empty());
  EXPECT_EQ(List.Count(), 0);

  Form.FileList().AddFile(QString::fromStdString(bad), false);
  ASSERT_EQ(Messages.Messages.size(), 1u);
  EXPECT_EQ(Messages.Messages[0].Kind, TMessageKind::mkWarning);
  EXPECT_EQ(Messages.Messages[0].Caption, "Error occur while open file");
  EXPECT_EQ(Messages.Messages[0].Text, "Error occur while open file:\r\r" + bad + "\r\r" + message);
  EXPECT_EQ(List.Count(), 0);
}

TEST_F(TFileListTest, DurationIsTruncatedToWholeSecondsAndTwiceAddedFilesStandTwice) {
  const std::string almostMinute = MakeFixture(
      "mono8k-59.9s.wav", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=59.9",
                           "-ac", "1", "-c:a", "pcm_s16le"});
  TTempDir dir;
  const QString tone = Tone(dir / "tone.wav");
  Form.FileList().AddFile(QString::fromStdString(almostMinute), false);
  Form.FileList().AddFile(tone, false);
  Form.FileList().AddFile(tone, false);
  EXPECT_TRUE(Messages.Messages.empty());
  EXPECT_EQ(Rows(),
            (QStringList{"1 mono8k-59.9s.wav 00:59", "2 tone.wav 00:01", "3 tone.wav 00:01"}));
  EXPECT_EQ(List.Row(0).ByteLength, 958400);
  EXPECT_EQ(List.Row(1).ByteLength, 176400);
  EXPECT_EQ(Paths()[1], Paths()[2]);
}

}  // namespace
