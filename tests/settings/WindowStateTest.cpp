#include "settings/WindowState.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/Configuration.h"
#include "support/TempDir.h"
#include "util/TimeText.h"

namespace {

bool operator==(const TWindowState& a, const TWindowState& b) {
  return a.Files == b.Files && a.Tempo == b.Tempo && a.Pitch == b.Pitch &&
         a.SectionBegin == b.SectionBegin && a.SectionEnd == b.SectionEnd &&
         a.DirAsSource == b.DirAsSource && a.Dir == b.Dir && a.RepeatType == b.RepeatType &&
         a.FineTune == b.FineTune;
}

class WindowStateTest : public testing::Test {
 protected:
  std::string SettingsFile() const { return FDir / "lorvane/options.ini"; }
  TTempDir FDir;
};

TEST_F(WindowStateTest, StoredStateComesBackWhole) {
  const TWindowState stored{
      {"/music/a.wav", "/music/b c.flac"}, -12, 4, 3, 3725, false, "/x/y", 2, -20};
  {
    TConfiguration store(SettingsFile());
    StoreWindowState(store, stored);
  }
  TConfiguration store(SettingsFile());
  TWindowState restored;
  RestoreWindowState(store, restored);
  EXPECT_TRUE(restored == stored);
}

// The first unreadable value ends the restore: the values before it come back, it and
// the rest keep what the window had. Section times and the list fail quietly.
TEST_F(WindowStateTest, AnUnreadableValueEndsTheRestoreAtItsKey) {
  const TWindowState own{{}, 1, 1, 1, 1, true, "/own", 1, 1};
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
    const size_t at = options.find(c.Key + "=") + c.Key.size() + 1;
    options.replace(at, options.find('\n', at) - at, c.Bad);
    WriteFile(SettingsFile(), "[Files]\nCount=1\nItem0=/music/a.wav\n[Options]\n" + options);
    TConfiguration store(SettingsFile());
    TWindowState state = own;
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
