/*
 * Checks that a window's state survives a trip through the settings file: StoreWindowState writes
 * a TWindowState into a TConfiguration, and RestoreWindowState reads it back into one that already
 * holds the window's own values. Geometry values fall back per group, so one bad key leaves only
 * its own part unchanged. An unreadable option value throws EConvertError and stops the restore at
 * that key. FitOntoScreen, which moves and shrinks a rectangle into an available area, is checked
 * apart from the settings file.
 */
#include "settings/WindowState.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "settings/Configuration.h"
#include "support/TempDir.h"
#include "util/TimeText.h"

namespace {

// Field by field, so that EXPECT_TRUE can compare whole states; Geometry relies on
// TWindowGeometry's own equality, which is also used on its own further down.
bool operator==(const TWindowState& a, const TWindowState& b) {
  return a.Files == b.Files && a.Tempo == b.Tempo && a.Pitch == b.Pitch &&
         a.SectionBegin == b.SectionBegin && a.SectionEnd == b.SectionEnd &&
         a.DirAsSource == b.DirAsSource && a.Dir == b.Dir && a.RepeatType == b.RepeatType &&
         a.FineTune == b.FineTune && a.Geometry == b.Geometry;
}

class WindowStateTest : public testing::Test {
 protected:
  std::string SettingsFile() const { return FDir / "lorvane/options.ini"; }
  TTempDir FDir;
};

TEST_F(WindowStateTest, StoredStateComesBackWhole) {
  const TWindowState stored{{"/music/a.wav", "/music/b c.flac"},
                            -12,
                            4,
                            3,
                            3725,
                            false,
                            "/x/y",
                            2,
                            -20,
                            {{-30, 1200, 900, 700}, true, 150, {{"File", 310}, {"Duration", 85}}}};
  {
    TConfiguration store(SettingsFile());
    StoreWindowState(store, stored);
  }
  TConfiguration store(SettingsFile());
  TWindowState restored;
  // Preset in the opposite order to the stored columns: the restore fills widths by column name
  // and keeps the window's order, so Duration gets 85 and File gets 310. The swap below restores
  // the stored order before comparing.
  restored.Geometry.Columns = {{"Duration", 70}, {"File", 400}};
  RestoreWindowState(store, restored);
  std::swap(restored.Geometry.Columns[0], restored.Geometry.Columns[1]);
  EXPECT_TRUE(restored == stored);
}

// The geometry is a comfort: a missing or damaged value keeps what the window had, never
// stops the restore, and the place comes back as a whole or not at all.
TEST_F(WindowStateTest, AnUnusableGeometryValueKeepsTheWindowsOwn) {
  // What the window had before the restore, and so what every rejected value falls back to.
  const TWindowGeometry own{{62, 59, 676, 481}, false, 80, {{"File", 400}, {"Duration", 70}}};
  const std::string good =
      "Left=10\nTop=20\nWidth=700\nHeight=500\nMaximized=TRUE\nWaveformHeight=120\n"
      "FileColumnWidth=300\nDurationColumnWidth=90\n";
  const TWindowGeometry stored{{10, 20, 700, 500}, true, 120, {{"File", 300}, {"Duration", 90}}};
  const struct {
    std::string Key, Bad;  // an empty Bad removes the key
  } cases[] = {{"", ""},
               {"Left", ""},
               {"Top", "1.5"},
               {"Width", "0"},
               {"Height", "-480"},
               {"Width", "99999999999"},
               {"Maximized", "?"},
               {"WaveformHeight", "tall"},
               {"WaveformHeight", "0"},
               {"DurationColumnWidth", "-1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Key + "=" + c.Bad);
    // The case with an empty key changes nothing, so the whole stored geometry must come back.
    std::string window = good;
    if (!c.Key.empty()) {
      const size_t at = window.find(c.Key + "=");
      // at is where the key's line starts and end is just past its newline, so the replace either
      // drops the whole line or rewrites only its value.
      const size_t end = window.find('\n', at) + 1;
      window.replace(at, end - at, c.Bad.empty() ? "" : c.Key + "=" + c.Bad + "\n");
    }
    WriteFile(SettingsFile(), "[Options]\nTempo=20\n[Window]\n" + window);
    TConfiguration store(SettingsFile());
    TWindowState state;
    state.Geometry = own;
    EXPECT_NO_THROW(RestoreWindowState(store, state));
    EXPECT_EQ(state.Tempo, 20);
    TWindowGeometry expected = stored;
    // The four place keys stand or fall together: one missing, fractional, zero, negative or
    // oversized value brings back all four values of the window's own place.
    if (c.Key == "Left" || c.Key == "Top" || c.Key == "Width" || c.Key == "Height")
      expected.Place = own.Place;
    if (c.Key == "Maximized") expected.Maximized = own.Maximized;
    if (c.Key == "WaveformHeight") expected.WaveformHeight = own.WaveformHeight;
    // Only this column keeps the window's 70; File still takes 300 from the file.
    if (c.Key == "DurationColumnWidth") expected.Columns[1].Width = 70;
    EXPECT_TRUE(state.Geometry == expected);
  }
}

// A store writes the window's keys beside the rest and loses none: the widths of columns
// the window does not show now stay for a later run, and a file from before the window's
// geometry was kept reads as the window's own.
TEST_F(WindowStateTest, StoringKeepsTheWidthsOfColumnsNotShown) {
  // BitRate, FolderColumnWidth and SomethingNewer are keys the window state does not write; the
  // store must keep them where they are.
  WriteFile(SettingsFile(),
            "[Options]\r\nTempo=5\r\nBitRate=192\r\n\r\n"
            "[Window]\r\nFolderColumnWidth=250\r\nSomethingNewer=x\r\n\r\n");
  TConfiguration store(SettingsFile());
  TWindowState state;
  state.Geometry = {{1, 2, 700, 500}, false, 90, {{"File", 410}, {"Folder", 0}}};
  RestoreWindowState(store, state);
  // Folder gets 250 from the file even though the window's own width was 0.
  EXPECT_EQ(state.Geometry.Columns[1].Width, 250);
  state.Geometry.Columns[1].Width = 0;  // hidden again when the window closes
  ASSERT_TRUE(StoreWindowState(store, state));
  // FolderColumnWidth=250 stays because a zero width is not written. The new keys follow the
  // existing ones in their sections, and the missing [Files] section is added at the end.
  EXPECT_EQ(ReadFile(SettingsFile()),
            "[Options]\r\nTempo=5\r\nBitRate=192\r\nPitch=0\r\nFineTune=0\r\n"
            "SectionBegin=0\r\nSectionEnd=0\r\nDirAsSource=TRUE\r\nDir=\r\nRepeatType=0\r\n\r\n"
            "[Window]\r\nFolderColumnWidth=250\r\nSomethingNewer=x\r\nLeft=1\r\nTop=2\r\n"
            "Width=700\r\nHeight=500\r\nMaximized=FALSE\r\nWaveformHeight=90\r\n"
            "FileColumnWidth=410\r\n\r\n"
            "[Files]\r\nCount=0\r\n\r\n");
}

// Worked example: a window at left 1500 and 800 wide ends at 2300, past 1920, so it moves to 1920
// - 800 = 1120. Coordinates near ±2e9 are clamped to the edges, which shows the arithmetic does
// not overflow. An empty available area leaves the window as it is.
TEST(FitOntoScreen, BringsTheWindowWhollyOntoTheScreen) {
  const TWindowRect screen{0, 0, 1920, 1080};
  const TWindowRect second{1920, 100, 1280, 1024};  // right of the first, lower
  const struct {
    const char* Case;
    TWindowRect Window, Available, Expected;
  } cases[] = {
      {"fits: as it is", {100, 50, 800, 600}, screen, {100, 50, 800, 600}},
      {"fills the screen exactly", {0, 0, 1920, 1080}, screen, {0, 0, 1920, 1080}},
      {"partly off the right", {1500, 50, 800, 600}, screen, {1120, 50, 800, 600}},
      {"partly off the bottom", {100, 900, 800, 600}, screen, {100, 480, 800, 600}},
      {"off the left and top", {-300, -40, 800, 600}, screen, {0, 0, 800, 600}},
      {"far away", {-2000000000, 2000000000, 800, 600}, screen, {0, 480, 800, 600}},
      {"larger than the screen", {-10, -10, 2560, 1440}, screen, {0, 0, 1920, 1080}},
      {"too wide only", {300, 100, 2000, 600}, screen, {0, 100, 1920, 600}},
      {"on a second screen", {2000, 200, 800, 600}, second, {2000, 200, 800, 600}},
      {"above a second screen", {2000, 0, 800, 600}, second, {2000, 100, 800, 600}},
      {"no screen to go by", {-5000, 0, 800, 600}, {0, 0, 0, 0}, {-5000, 0, 800, 600}},
  };
  for (const auto& c : cases) {
    const TWindowRect fitted = FitOntoScreen(c.Window, c.Available);
    EXPECT_EQ(fitted, c.Expected) << c.Case << ": " << fitted.Left << "," << fitted.Top << " "
                                  << fitted.Width << "x" << fitted.Height;
  }
}

// The first unreadable value ends the restore: the values before it come back, it and
// the rest keep what the window had. Section times and the list fail quietly.
TEST_F(WindowStateTest, AnUnreadableValueEndsTheRestoreAtItsKey) {
  // Every value is 1, or a non-default value, so a value that was really restored always differs
  // from the window's own.
  const TWindowState own{{}, 1, 1, 1, 1, true, "/own", 1, 1, {}};
  const std::string good =
      "Tempo=20\nDirAsSource=FALSE\nDir=/out\nRepeatType=2\nPitch=-3\nSectionBegin=5\n"
      "SectionEnd=90\nFineTune=-20\n";
  const struct {
    std::string Key, Bad;
    int Restored;  // how many of tempo, output choice, folder, repeat, pitch come back
  } cases[] = {{"Tempo", "fast", 0},
               {"DirAsSource", "maybe", 1},
               {"RepeatType", "2x", 3},
               {"Pitch", "-3.5", 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Key);
    std::string options = good;
    // at points just past "Key=", and the replace swaps only the value up to the line's end.
    const size_t at = options.find(c.Key + "=") + c.Key.size() + 1;
    options.replace(at, options.find('\n', at) - at, c.Bad);
    WriteFile(SettingsFile(), "[Files]\nCount=1\nItem0=/music/a.wav\n[Options]\n" + options);
    TConfiguration store(SettingsFile());
    TWindowState state = own;
    // The list is read before the options, so the file entry comes back in every case. The section
    // times keep the window's 1 whichever option fails.
    EXPECT_THROW(RestoreWindowState(store, state), EConvertError);
    TWindowState expected = own;
    expected.Files = {"/music/a.wav"};
    expected.FineTune = -20;  // cannot fail, so it is not held back by what does
    if (c.Restored > 0) expected.Tempo = 20;
    if (c.Restored > 1) expected.DirAsSource = false;
    if (c.Restored > 2) expected.Dir = "/out";
    if (c.Restored > 3) expected.RepeatType = 2;
    EXPECT_TRUE(state == expected);
  }

  // Count=many and SectionEnd=1:30 are unreadable, yet the restore goes on without throwing; Pitch
  // and SectionBegin still come back.
  WriteFile(SettingsFile(),
            "[Files]\nCount=many\n[Options]\nPitch=5\nSectionBegin=7\nSectionEnd=1:30\n");
  TConfiguration store(SettingsFile());
  TWindowState state = own;
  RestoreWindowState(store, state);
  EXPECT_TRUE(state.Files.empty());
  EXPECT_EQ(state.Pitch, 5);
  EXPECT_EQ(state.SectionBegin, 7);
  EXPECT_EQ(state.SectionEnd, 1);  // unreadable: as it was
}

}  // namespace
