// The main window restores its list and controls from a real settings file at start and
// stores them at close.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QSpinBox>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>

#include "app/ApplicationWindows.h"
#include "app/MainForm.h"
#include "audio/Player.h"
#include "filelist/ui/FileListController.h"
#include "filelist/ui/SourceListModel.h"
#include "playback/ui/PreviewController.h"
#include "playback/ui/WaveformView.h"
#include "settings/Configuration.h"
#include "settings/IniFile.h"
#include "settings/ui/OptionsForm.h"
#include "support/Fixtures.h"
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"
#include "util/RegularFile.h"

namespace {

// What the user sees of everything the settings restore.
struct TView {
  QStringList Files;
  int Tempo = 0;
  QString TempoText = "+0%";
  int Pitch = 0;
  QString PitchText = "+0 semitones";
  bool OutAsSource = true;
  bool ToNew = false;
  QString Dir;
  bool DirEnabled = false;
  QString Repeat = "No repeat";
  QString Begin = "00:00.00";
  QString End = "00:00.00";
  int FineTune = 0;
  bool operator==(const TView&) const = default;
};

void PrintTo(const TView& v, std::ostream* os) {
  *os << "{files [" << v.Files.join(", ").toStdString() << "], tempo " << v.Tempo << " "
      << v.TempoText.toStdString() << ", pitch " << v.Pitch << " " << v.PitchText.toStdString()
      << ", as source " << v.OutAsSource << ", to new " << v.ToNew << ", dir \""
      << v.Dir.toStdString() << "\" enabled " << v.DirEnabled << ", " << v.Repeat.toStdString()
      << ", " << v.Begin.toStdString() << " to " << v.End.toStdString() << ", fine " << v.FineTune
      << "}";
}

// What the user sees of the window's geometry.
struct TGeometryView {
  QRect Place;  // the frame's corner, the inside's size
  bool Maximized = false;
  int Waveform = 0;
  std::vector<int> Columns;
  bool operator==(const TGeometryView&) const = default;
};

void PrintTo(const TGeometryView& v, std::ostream* os) {
  *os << "{" << v.Place.x() << "," << v.Place.y() << " " << v.Place.width() << "x"
      << v.Place.height() << (v.Maximized ? " maximized" : "") << ", waveform " << v.Waveform
      << ", columns";
  for (const int width : v.Columns) *os << " " << width;
  *os << "}";
}

class MainFormSettingsTest : public testing::Test {
 protected:
  ~MainFormSettingsTest() override { Configuration.reset(); }

  std::string SettingsFile() const { return FDir / "config/lorvane/options.ini"; }

  // One run of the program up to its main window: the store is read afresh, as by a new
  // process. The rows are measured apart; unless told otherwise this waits for them.
  void Start(bool waitForLengths = true) {
    FWindows.reset();
    Configuration = std::make_unique<TConfiguration>(SettingsFile());
    FWindows = std::make_unique<TApplicationWindows>();
    if (waitForLengths) {
      ASSERT_TRUE(QTest::qWaitFor([this] { return !Form().FileList().IsMeasuring(); }, 60000));
    }
  }
  TMainForm& Form() const { return FWindows->MainForm(); }
  // What the list's view shows in a cell.
  QString Cell(int row, int column) {
    return Control<QTreeView>("lvSourceFile").model()->index(row, column).data().toString();
  }
  void Close() {
    Form().close();
    FWindows.reset();
  }

  template <typename T>
  T& Control(const char* name) const {
    T* control = Form().findChild<T*>(name);
    if (!control) throw std::runtime_error(std::string("no control ") + name);
    return *control;
  }

  TView View() const {
    TView v;
    const auto& list = Form().SourceList();
    for (int i = 0; i < list.Count(); ++i) v.Files << QString::fromStdString(list.Row(i).Path);
    v.Tempo = Control<QSlider>("trackbarTempo").value();
    v.TempoText = Control<QLabel>("lbTempo").text();
    v.Pitch = Control<QSlider>("trackbarPitch").value();
    v.PitchText = Control<QLabel>("lbPitch").text();
    v.OutAsSource = Control<QRadioButton>("radioOutAsSource").isChecked();
    v.ToNew = Control<QRadioButton>("radioToNew").isChecked();
    v.Dir = Control<QLineEdit>("edtOutFolder").text();
    v.DirEnabled = Control<QLineEdit>("edtOutFolder").isEnabled();
    v.Repeat = Control<QComboBox>("cbRepeat").currentText();
    v.Begin = Control<QLineEdit>("edtBegin").displayText();
    v.End = Control<QLineEdit>("edtEnd").displayText();
    v.FineTune = Control<QSpinBox>("seFineTune").value();
    return v;
  }

  TGeometryView Geometry() const {
    TGeometryView v;
    v.Place = QRect(Form().pos(), Form().size());
    v.Maximized = Form().isMaximized();
    v.Waveform = Control<TWaveformView>("waveform").height();
    // The columns a user sizes; the numbers' column fits its contents, the names' column
    // takes the room left.
    const QHeaderView* header = Control<QTreeView>("lvSourceFile").header();
    for (int column = 0; column < header->count(); ++column)
      if (header->sectionResizeMode(column) == QHeaderView::Interactive)
        v.Columns.push_back(header->sectionSize(column));
    return v;
  }

  void Show() const {
    Form().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form(), 30000));
  }

  // A one-second WAV under a name of its own in the test's folder.
  QString Tone(const std::string& name) const {
    static const std::string source = ToneFixture("tone-1s.wav", 1.0);
    const std::string path = FDir / ("music/" + name);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::filesystem::copy_file(source, path);
    return QString::fromStdString(path);
  }

  // A settings file as a user might have edited it: LF line ends, any order.
  void WriteSettings(const QStringList& files, const std::string& options) const {
    std::string text = "[Files]\nCount=" + std::to_string(files.size()) + "\n";
    for (int i = 0; i < files.size(); ++i)
      text += "Item" + std::to_string(i) + "=" + files[i].toStdString() + "\n";
    WriteFile(SettingsFile(), text + "[Options]\n" + options);
  }

  TIniFile Stored() const {
    TIniFile ini(SettingsFile());
    ini.Load();
    return ini;
  }

  TTempDir FDir;
  TRecordingMessageSink FMessages;
  std::unique_ptr<TApplicationWindows> FWindows;
};

TEST_F(MainFormSettingsTest, FirstStartShowsTheDefaultsAndCloseWritesTheWindowsKeysOnly) {
  Start();
  EXPECT_EQ(View(), TView{});
  EXPECT_TRUE(FMessages.Messages.empty());
  EXPECT_FALSE(std::filesystem::exists(SettingsFile()));

  // The default place: centred in the screen's room for windows.
  QRect place(QPoint(0, 0), QSize(676, 481));
  place.moveCenter(QGuiApplication::primaryScreen()->availableGeometry().center());
  EXPECT_EQ(Form().pos(), place.topLeft());

  Close();
  EXPECT_EQ(ReadFile(SettingsFile()),
            "[Files]\r\nCount=0\r\n\r\n"
            "[Options]\r\nTempo=0\r\nPitch=0\r\nFineTune=0\r\nSectionBegin=0\r\n"
            "SectionEnd=0\r\n"
            "DirAsSource=TRUE\r\nDir=\r\nRepeatType=0\r\n\r\n"
            "[Window]\r\nLeft=" +
                std::to_string(place.left()) + "\r\nTop=" + std::to_string(place.top()) +
                "\r\nWidth=676\r\nHeight=481\r\nMaximized=FALSE\r\nWaveformHeight=80\r\n"
                "DurationColumnWidth=70\r\n"
                "\r\n");
}

// Size, place, the waveform's height and the column widths come back as the user left
// them, and a run without changes stores them as they were: nothing drifts.
TEST_F(MainFormSettingsTest, TheWindowsGeometrySurvivesARestart) {
  Start();
  Show();
  const TGeometryView defaults = Geometry();
  EXPECT_EQ(defaults.Place.size(), QSize(676, 481));
  EXPECT_EQ(defaults.Waveform, 80);
  EXPECT_EQ(defaults.Columns, (std::vector<int>{70, 0}));  // the folders' column hidden

  Form().resize(720, 540);
  Form().move(40, 30);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Geometry().Place == QRect(40, 30, 720, 540); }, 30000));
  auto& splitter = Control<QSplitter>("Splitter1");
  const QList<int> sizes = splitter.sizes();
  splitter.setSizes({sizes[0] + 70, sizes[1] - 70});  // as a drag of the handle does
  QHeaderView* header = Control<QTreeView>("lvSourceFile").header();
  header->resizeSection(2, 95);
  const TGeometryView changed{QRect(40, 30, 720, 540), false, 150, {95, 0}};
  ASSERT_EQ(Geometry(), changed);
  Close();
  const TIniFile stored = Stored();
  for (const auto& [key, value] : std::map<std::string, std::string>{{"Left", "40"},
                                                                     {"Top", "30"},
                                                                     {"Width", "720"},
                                                                     {"Height", "540"},
                                                                     {"Maximized", "FALSE"},
                                                                     {"WaveformHeight", "150"},
                                                                     {"DurationColumnWidth", "95"}})
    EXPECT_EQ(stored.ReadString("Window", key), value) << key;
  const std::string once = ReadFile(SettingsFile());

  Start();
  Show();
  EXPECT_EQ(Geometry(), changed);
  Close();
  EXPECT_EQ(ReadFile(SettingsFile()), once);

  // A taller window gives the list the room; the waveform keeps the height it was given.
  Start();
  Show();
  Form().resize(720, 590);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Form().height() == 590; }, 30000));
  EXPECT_EQ(Geometry().Waveform, 150);
}

TEST_F(MainFormSettingsTest, AMaximizedWindowStoresThePlaceItGoesBackTo) {
  Start();
  Show();
  Form().resize(700, 500);
  Form().move(50, 40);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Geometry().Place == QRect(50, 40, 700, 500); }, 30000));
  Form().showMaximized();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Form().isMaximized(); }, 30000));
  Close();
  const TIniFile stored = Stored();
  EXPECT_EQ(stored.ReadString("Window", "Maximized"), "TRUE");
  EXPECT_EQ(stored.ReadString("Window", "Left"), "50");
  EXPECT_EQ(stored.ReadString("Window", "Width"), "700");

  Start();
  Show();
  EXPECT_TRUE(Form().isMaximized());
  Form().showNormal();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Form().isMaximized(); }, 30000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return Geometry().Place == QRect(50, 40, 700, 500); }, 30000))
      << testing::PrintToString(Geometry());
}

// A place stored on a larger or another screen is brought wholly onto the screen there is.
TEST_F(MainFormSettingsTest, AStoredPlaceOffTheScreenComesBackOntoIt) {
  const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
  const struct {
    const char* Case;
    std::string Window;
    bool FillsTheRoom;  // else keeps its size
  } cases[] = {
      {"far off to the left and below", "Left=-5000\nTop=9000\nWidth=700\nHeight=500\n", false},
      {"larger than the screen", "Left=10\nTop=10\nWidth=5000\nHeight=4000\n", true},
      {"at the ends of the numbers",
       "Left=2147483647\nTop=-2147483648\nWidth=2147483647\nHeight=2147483647\n"
       "WaveformHeight=2147483647\n",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    WriteFile(SettingsFile(), "[Window]\n" + c.Window);
    Start();
    Show();
    EXPECT_TRUE(room.contains(Form().frameGeometry()))
        << testing::PrintToString(Geometry()) << " outside " << room.width() << "x"
        << room.height();
    if (c.FillsTheRoom)
      EXPECT_EQ(Form().frameGeometry(), room);
    else
      EXPECT_EQ(Form().size(), QSize(700, 500));
    FWindows.reset();
  }
}

TEST_F(MainFormSettingsTest, UnusableGeometryValuesGiveTheDefaults) {
  Start();
  Show();
  const TGeometryView defaults = Geometry();
  FWindows.reset();
  WriteFile(SettingsFile(),
            "[Window]\nLeft=10\nTop=x\nWidth=700\nHeight=500\nMaximized=perhaps\n"
            "WaveformHeight=-40\nFileColumnWidth=wide\nDurationColumnWidth=\n"
            "NumberColumnWidth=99999999999\n");
  Start();
  Show();
  EXPECT_EQ(Geometry(), defaults);
  EXPECT_TRUE(FMessages.Messages.empty());
}

// The fine tuning shows its sign as the tempo and pitch labels do, and reads one typed.
TEST_F(MainFormSettingsTest, TheFineTuningShowsItsSign) {
  WriteSettings({}, "FineTune=-20\n");
  Start();
  auto& fine = Control<QSpinBox>("seFineTune");
  EXPECT_EQ(fine.text().toStdString(), "-20 cents");
  for (const auto& [value, text] :
       {std::pair{50, "+50 cents"}, {-50, "-50 cents"}, {0, "+0 cents"}, {7, "+7 cents"}}) {
    fine.setValue(value);
    EXPECT_EQ(fine.text().toStdString(), text);
  }
  for (const auto& [typed, value] : {std::pair{"+35", 35}, {"-15", -15}, {"12", 12}}) {
    SCOPED_TRACE(typed);
    fine.selectAll();
    QTest::keyClicks(&fine, typed);
    fine.interpretText();
    EXPECT_EQ(fine.value(), value);
  }
  EXPECT_EQ(fine.text().toStdString(), "+12 cents");
}

TEST_F(MainFormSettingsTest, EveryControlSurvivesARestart) {
  const QString first = Tone("first.wav");
  const QString second = Tone("second one.wav");
  Start();
  Form().FileList().AddFile(first, false);
  Form().FileList().AddFile(second, false);
  Control<QSlider>("trackbarTempo").setValue(-35);
  Control<QSlider>("trackbarPitch").setValue(7);
  Control<QSpinBox>("seFineTune").setValue(-20);
  Control<QRadioButton>("radioToNew").click();
  Control<QLineEdit>("edtOutFolder").setText("/tmp/out put");
  Control<QComboBox>("cbRepeat").setCurrentIndex(3);
  Control<QLineEdit>("edtBegin").setText("00:07");
  Control<QLineEdit>("edtEnd").setText("01:40");
  TView expected{{first, second}, -35,  "-35%",       7,       "+7 semitones", false, true,
                 "/tmp/out put",  true, "Repeat all", "00:07", "01:40",        -20};
  ASSERT_EQ(View(), expected);
  Close();

  const TIniFile stored = Stored();
  EXPECT_EQ(stored.ReadString("Options", "SectionBegin"), "7");
  EXPECT_EQ(stored.ReadString("Options", "SectionEnd"), "100");
  EXPECT_EQ(stored.ReadString("Options", "DirAsSource"), "FALSE");
  EXPECT_EQ(stored.ReadString("Options", "FineTune"), "-20");
  EXPECT_EQ(stored.ReadString("Files", "Item1"), second.toStdString());

  Start();
  // The times typed come back with their hundredths.
  expected.Begin = "00:07.00";
  expected.End = "01:40.00";
  EXPECT_EQ(View(), expected);
  EXPECT_TRUE(Control<QTreeView>("lvSourceFile").updatesEnabled());
  EXPECT_EQ(Cell(1, 2), "00:01");
  EXPECT_TRUE(FMessages.Messages.empty());
}

// A value that cannot be read ends the restore at its key: what came before stays, the
// rest keeps the window's own state, and the message is shown once.
TEST_F(MainFormSettingsTest, AnUnreadableValueStopsTheRestoreAtItsKey) {
  const QString tone = Tone("tone.wav");
  const std::map<std::string, std::string> good = {
      {"Tempo", "20"}, {"DirAsSource", "FALSE"}, {"Dir", "/music/out"}, {"RepeatType", "2"},
      {"Pitch", "-3"}, {"SectionBegin", "5"},    {"SectionEnd", "90"},  {"FineTune", "-20"}};
  TView files;
  files.Files = {tone};
  files.FineTune = -20;  // never unreadable itself, and restored whatever else is
  TView tempo = files;
  tempo.Tempo = 20;
  tempo.TempoText = "+20%";
  TView dir = tempo;
  dir.OutAsSource = false;
  dir.ToNew = true;
  dir.Dir = "/music/out";  // the edit stays disabled: its handler is not reached
  TView repeat = dir;
  repeat.Repeat = "Repeat file";
  const struct {
    std::string Key;
    std::string Bad;
    TView Expected;
  } cases[] = {{"Tempo", "fast", files},
               {"DirAsSource", "maybe", tempo},
               {"RepeatType", "2x", dir},
               {"Pitch", "-3.5", repeat}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Key);
    std::string options;
    for (const auto& [key, value] : good)
      options += key + "=" + (key == c.Key ? c.Bad : value) + "\n";
    WriteSettings({tone}, options);
    FMessages.Messages.clear();
    Start();
    EXPECT_EQ(View(), c.Expected);
    ASSERT_EQ(FMessages.Messages.size(), 1u);
    EXPECT_EQ(FMessages.Messages[0].Kind, TMessageKind::mkError);
    EXPECT_EQ(FMessages.Messages[0].Caption, "Lorvane");
    EXPECT_EQ(FMessages.Messages[0].Text,
              "'" + c.Bad + "' is not a valid " + (c.Key == "DirAsSource" ? "yes/no" : "integer") +
                  " value for " + c.Key + " in \"" + SettingsFile() + "\"");
    // The program goes on: the window works and stores its state at close.
    Close();
    EXPECT_EQ(Stored().ReadString("Options", c.Key), c.Key == "DirAsSource" ? "TRUE" : "0");
  }
}

TEST_F(MainFormSettingsTest, AnUnreadableSectionTimeLeavesItsFieldsAsTheyWere) {
  const QString tone = Tone("tone.wav");
  TView expected;
  expected.Files = {tone};
  expected.Tempo = 10;
  expected.TempoText = "+10%";
  expected.Pitch = 2;
  expected.PitchText = "+2 semitones";
  expected.OutAsSource = false;
  expected.ToNew = true;
  expected.Dir = "/out";
  expected.DirEnabled = true;
  expected.Repeat = "Repeat section";
  const struct {
    std::string Begin, End, ExpectedBegin;
  } cases[] = {{"x1", "90", "00:00.00"}, {"5", "1:30", "00:05.00"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Begin + " " + c.End);
    WriteSettings({tone},
                  "Tempo=10\nPitch=2\nDirAsSource=no\nDir=/out\nRepeatType=1\nSectionBegin=" +
                      c.Begin + "\nSectionEnd=" + c.End + "\n");
    Start();
    expected.Begin = QString::fromStdString(c.ExpectedBegin);
    EXPECT_EQ(View(), expected);
    EXPECT_TRUE(FMessages.Messages.empty());
    FWindows.reset();
  }
}

TEST_F(MainFormSettingsTest, ClosingStoresTheListAsItIsNow) {
  QStringList tones;
  for (int i = 0; i < 5; ++i) tones << Tone("tone" + std::to_string(i) + ".wav");
  Start();
  for (const QString& tone : tones) Form().FileList().AddFile(tone, false);
  Close();
  EXPECT_EQ(Stored().ReadString("Files", "Count"), "5");

  Start();
  auto& list = Form().SourceList();
  ASSERT_EQ(list.Count(), 5);
  for (int row : {1, 3, 4}) list.SetSelected(row, true);
  Form().FileList().RemoveSelected();
  Close();
  const TIniFile stored = Stored();
  EXPECT_EQ(stored.ReadString("Files", "Count"), "2");
  EXPECT_EQ(stored.ReadString("Files", "Item0"), tones[0].toStdString());
  EXPECT_EQ(stored.ReadString("Files", "Item1"), tones[2].toStdString());
  for (const char* gone : {"Item2", "Item3", "Item4"})
    EXPECT_FALSE(stored.ValueExists("Files", gone)) << gone;
}

TEST_F(MainFormSettingsTest, StoredValuesOutsideTheControlsTakeTheirShape) {
  WriteSettings({}, "Tempo=80\nSectionEnd=3725\nFineTune=75\n");
  Start();
  EXPECT_TRUE(FMessages.Messages.empty());
  EXPECT_EQ(Control<QSpinBox>("seFineTune").value(), 0);
  EXPECT_EQ(Control<QSlider>("trackbarTempo").value(), 50);
  EXPECT_EQ(Control<QLabel>("lbTempo").text().toStdString(), "+50%");
  EXPECT_EQ(Control<QLineEdit>("edtEnd").displayText().toStdString(), "1:02:05.00");
  Close();
  EXPECT_EQ(Stored().ReadString("Options", "Tempo"), "50");
  EXPECT_EQ(Stored().ReadString("Options", "FineTune"), "0");
  EXPECT_EQ(Stored().ReadString("Options", "SectionEnd"), "3725");
}

TEST_F(MainFormSettingsTest, StartingAndClosingTwiceWritesTheSameFile) {
  const QString a = Tone("a.wav");
  const QString b = Tone("b.wav");
  WriteSettings({a, b},
                "BitRate=192\nTempo=-12\nPitch=4\nSectionBegin=3\nSectionEnd=61\n"
                "DirAsSource=FALSE\nDir=/x/y\nRepeatType=2\nFileNamePattern=%f-%d\n");
  Start();
  Close();
  const std::string once = ReadFile(SettingsFile());
  Start();
  Close();
  EXPECT_EQ(ReadFile(SettingsFile()), once);
  // What only the options dialog writes is kept as it was.
  EXPECT_EQ(Stored().ReadString("Options", "FileNamePattern"), "%f-%d");
  EXPECT_EQ(Stored().ReadString("Options", "BitRate"), "192");
}

// The loop's options come back from [Practice]; a trainer stored on starts the next loop at
// its start, and a hand move that ends it is stored at close. A file whose user never
// changed them gets no [Practice] section (the first start's file above).
TEST_F(MainFormSettingsTest, ThePracticeOptionsSurviveARestart) {
  WriteSettings({},
                "Tempo=12\n[Practice]\nCountIn=2\nLoopGapMs=1500\nTrainerOn=1\n"
                "TrainerStart=-25\nTrainerTarget=-10\n");
  Start();
  EXPECT_EQ(Control<QSlider>("trackbarTempo").value(), -25);
  EXPECT_EQ(Control<QLabel>("lbTempo").text(), "-25%");
  EXPECT_TRUE(Control<QAction>("miSpeedTrainer").isChecked());
  EXPECT_EQ(Form().Preview().LoopOptions(),
            (TLoopOptions{.GapMs = 1500, .CountInClicks = 2, .CountInEveryPass = false}));

  Form().Preview().StepTempo(1);
  EXPECT_FALSE(Control<QAction>("miSpeedTrainer").isChecked());
  Close();
  EXPECT_EQ(Stored().ReadString("Practice", "TrainerOn"), "0");
  EXPECT_EQ(Stored().ReadString("Practice", "CountIn"), "2");
  EXPECT_EQ(Stored().ReadString("Practice", "LoopGapMs"), "1500");
  EXPECT_EQ(Stored().ReadString("Practice", "TrainerStart"), "-25");
  EXPECT_EQ(Stored().ReadString("Options", "Tempo"), "-24");

  Start();
  EXPECT_EQ(Control<QSlider>("trackbarTempo").value(), -24);
  EXPECT_FALSE(Control<QAction>("miSpeedTrainer").isChecked());
  EXPECT_EQ(Form().Preview().LoopOptions().GapMs, 1500u);
}

// The sound quality is an option, not the window's state: read at start, and heard in the
// preview as soon as the Options dialog is left with OK.
TEST_F(MainFormSettingsTest, TheSoundQualityReachesThePreviewAtStartAndOnOk) {
  WriteSettings({}, "Quality=high\n");
  Start();
  EXPECT_EQ(Form().Player().GetQuality(), sqHigh);

  TOptionsForm& options = FWindows->OptionsForm();
  QTimer::singleShot(0, &options, [&options] {
    options.findChild<QComboBox*>("cbQuality")->setCurrentIndex(0);
    options.findChild<QPushButton*>("Button1")->click();
  });
  Control<QToolButton>("btnOptions").click();
  EXPECT_EQ(Form().Player().GetQuality(), sqStandard);
  EXPECT_EQ(Stored().ReadString("Options", "Quality"), "standard");
  Close();
  EXPECT_EQ(Stored().ReadString("Options", "Quality"), "standard");
}

// A stored file that is not there, such as on a drive not mounted, keeps its row through
// any number of starts and closes, and is measured at the first start that finds it. One
// that is there but no longer opens is left out; the file keeps it until the next close.
TEST_F(MainFormSettingsTest, StoredFilesNotFoundKeepTheirRowsAndOthersThatNoLongerOpenAreDropped) {
  const QString kept = Tone("kept.wav");
  const QString missing = QString::fromStdString(FDir / "music/gone.wav");
  const QString unmounted = QString::fromStdString(FDir / "drive/Music/far.wav");
  const QString notAudio = QString::fromStdString(FDir / "music/notes.mp3");
  WriteFile(notAudio.toStdString(), "just text");
  const QString last = Tone("last.wav");
  WriteSettings({kept, missing, notAudio, "", unmounted, last}, "");
  const QString dash = QString(QChar(0x2014));
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    Start();
    EXPECT_EQ(View().Files, (QStringList{kept, missing, unmounted, last}));
    const auto& list = Form().SourceList();
    for (int row : {1, 2}) {
      EXPECT_TRUE(list.Row(row).Unusable()) << row;
      EXPECT_EQ(Cell(row, 2), dash) << row;
    }
    EXPECT_FALSE(list.Row(3).Unusable());
    EXPECT_EQ(Cell(3, 0), "4");
    EXPECT_TRUE(FMessages.Messages.empty());
    // The file keeps what was left out until the close writes the list.
    if (run == 1) {
      EXPECT_EQ(Stored().ReadString("Files", "Item2"), notAudio.toStdString());
    }
    Close();
    EXPECT_EQ(Stored().ReadString("Files", "Count"), "4");
    EXPECT_EQ(Stored().ReadString("Files", "Item1"), missing.toStdString());
    EXPECT_EQ(Stored().ReadString("Files", "Item2"), unmounted.toStdString());
    EXPECT_EQ(Stored().ReadString("Files", "Item3"), last.toStdString());
  }

  // The drive is back.
  Tone("gone.wav");
  std::filesystem::create_directories(FDir / "drive/Music");
  std::filesystem::copy_file(FDir / "music/gone.wav", unmounted.toStdString());
  Start();
  const auto& list = Form().SourceList();
  ASSERT_EQ(list.Count(), 4);
  for (int row = 0; row < 4; ++row) {
    EXPECT_FALSE(list.Row(row).Unusable()) << row;
    EXPECT_EQ(Cell(row, 2), "00:01") << row;
    EXPECT_EQ(list.Row(row).ByteLength, 176400) << row;
  }
}

// A long list shows whole the moment the window is made, before a single length is
// known; a close before the lengths are in stores every row. (How long the start takes and
// the memory it needs are measured by add_files_bench.)
TEST_F(MainFormSettingsTest, ALongListShowsAtOnceAndAnEarlyCloseStoresItWhole) {
  constexpr int Items = 80000;
  std::filesystem::create_directories(FDir / "music");
  // A thousand names, each listed 80 times over: the list allows the same file twice.
  for (int i = 0; i < 1000; ++i) Tone(std::to_string(i) + ".wav");
  QStringList files;
  for (int i = 0; i < Items; ++i)
    files << QString::fromStdString(FDir / ("music/" + std::to_string(i % 1000) + ".wav"));
  WriteSettings(files, "");
  Start(false);
  // No event has been handled yet: no length can have come in.
  const auto& list = Form().SourceList();
  ASSERT_EQ(list.Count(), Items);
  EXPECT_TRUE(Form().FileList().IsMeasuring());
  for (const int row : {0, Items / 2, Items - 1}) {
    EXPECT_TRUE(list.Row(row).Waiting()) << row;
    EXPECT_EQ(Cell(row, 0), QString::number(row + 1));
    EXPECT_EQ(Cell(row, 2), QString(QChar(0x2026))) << row;
    EXPECT_EQ(list.Row(row).ByteLength, 0) << row;
  }
  // Some come in while the window runs.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !list.Row(0).Waiting(); }, 60000));
  EXPECT_EQ(Cell(0, 2), "00:01");
  EXPECT_EQ(list.Row(0).ByteLength, 176400);
  Close();
  std::vector<std::string> stored;
  TConfiguration(SettingsFile()).GetFiles(stored);
  ASSERT_EQ(stored.size(), static_cast<size_t>(Items));
  for (int i = 0; i < Items; ++i)
    if (stored[static_cast<size_t>(i)] != files[i].toStdString())
      FAIL() << "item " << i << " is " << stored[static_cast<size_t>(i)];
}

TEST_F(MainFormSettingsTest, AnUnreadableListCountRestoresTheRest) {
  WriteSettings({}, "Pitch=5\n");
  WriteFile(SettingsFile(), "[Files]\nCount=many\nItem0=/nowhere.wav\n[Options]\nPitch=5\n");
  Start();
  EXPECT_TRUE(View().Files.isEmpty());
  EXPECT_EQ(Control<QSlider>("trackbarPitch").value(), 5);
  EXPECT_TRUE(FMessages.Messages.empty());
}

TEST_F(MainFormSettingsTest, EveryWayOfClosingStoresTheSettings) {
  const std::pair<const char*, std::function<void(TMainForm&)>> ways[] = {
      {"menu Exit", [](TMainForm& f) { f.findChild<QAction*>("miExit")->trigger(); }},
      {"close()", [](TMainForm& f) { f.close(); }},
      {"Alt+F4", [](TMainForm& f) { QTest::keyClick(&f, Qt::Key_F4, Qt::AltModifier); }},
  };
  int pitch = 0;
  for (const auto& [name, closeIt] : ways) {
    SCOPED_TRACE(name);
    Start();
    Form().show();
    QApplication::setActiveWindow(&Form());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Form(), 30000));
    Control<QSlider>("trackbarPitch").setValue(++pitch);
    closeIt(Form());
    EXPECT_FALSE(Form().isVisible());
    FWindows.reset();
    EXPECT_EQ(Stored().ReadString("Options", "Pitch"), std::to_string(pitch));
  }
}

// A list item whose name is no UTF-8 is restored, opens, and is stored back byte for
// byte; so is such an output folder.
TEST_F(MainFormSettingsTest, NamesThatAreNoUtf8SurviveARestart) {
  const std::string name = FDir / "music/caf\xe9 \xff.wav";
  std::filesystem::create_directories(FDir.Path() / "music");
  std::filesystem::copy_file(ToneFixture("tone-1s.wav", 1.0), name);
  const std::string dir = "/out/\xe9t\xe9";
  WriteFile(SettingsFile(), "[Files]\r\nCount=1\r\nItem0=" + name +
                                "\r\n\r\n[Options]\r\nDirAsSource=FALSE\r\nDir=" + dir + "\r\n");
  Start();
  ASSERT_EQ(Form().SourceList().Count(), 1);
  Close();
  EXPECT_EQ(Stored().ReadString("Files", "Item0"), name);
  EXPECT_EQ(Stored().ReadString("Options", "Dir"), dir);
}

// A saved list item that is a FIFO or a device is passed over at start, like a file that
// no longer opens, instead of blocking the window or reading forever.
TEST_F(MainFormSettingsTest, StoredItemsThatAreNoRegularFilesAreDroppedQuietly) {
  const std::string fifo = FDir / "music/fifo.mp3";
  std::filesystem::create_directories(FDir.Path() / "music");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string zero = FDir / "music/zero.mp3";
  std::filesystem::create_symlink("/dev/zero", zero);
  const QString kept = Tone("kept.wav");
  QStringList stored = {QString::fromStdString(fifo), "/dev/zero", QString::fromStdString(zero),
                        kept};
  // A regular file that never gives a byte, where it may be read: not waited for forever.
  if (TRegularFile kmsg; kmsg.Open("/proc/kmsg") == TRegularFile::TOpenResult::orOpened)
    stored.insert(1, "/proc/kmsg");
  WriteSettings(stored, "");
  Start();
  EXPECT_EQ(View().Files, QStringList{kept});
  EXPECT_TRUE(FMessages.Messages.empty());
}

// A FIFO or a link to a device at the settings file's name: the window starts with the
// defaults, as without a file, and leaves the thing as it is at close.
TEST_F(MainFormSettingsTest, ASettingsFileThatIsNoRegularFileGivesTheDefaults) {
  std::filesystem::create_directories(std::filesystem::path(SettingsFile()).parent_path());
  for (const bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "FIFO" : "link to /dev/zero");
    std::filesystem::remove(SettingsFile());
    if (fifo)
      ASSERT_EQ(mkfifo(SettingsFile().c_str(), 0600), 0);
    else
      std::filesystem::create_symlink("/dev/zero", SettingsFile());
    Start();
    EXPECT_EQ(View(), TView{});
    Control<QSlider>("trackbarTempo").setValue(20);
    Close();
    EXPECT_EQ(std::filesystem::symlink_status(SettingsFile()).type(),
              fifo ? std::filesystem::file_type::fifo : std::filesystem::file_type::symlink);
    EXPECT_TRUE(FMessages.Messages.empty());
  }
}

}  // namespace
