#include "settings/KeyBindings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/Configuration.h"
#include "support/TempDir.h"

namespace {

// Commands as the window has them, a fixed one and one that a later version brings.
std::vector<TKeyAction> Commands() {
  return {
      {"miPlayPause", "Play/Pause", "Space"},
      {"miSetBegin", "Set Begin", "["},
      {"miSetEnd", "Set End", "]"},
      {"miBeginEarlier", "Move Begin > 1 s Earlier", "Ctrl+Left"},
      {"miEndEarlier", "Move End > 1 s Earlier", "Ctrl+Shift+Left"},
      {"miOnlineManual1", "Help > Online Manual", "F1", true},
      {"miAddMarker", "Add Marker", "M"},
  };
}

// Every command's key, in the commands' order; "-" for none.
std::string Keys(const TKeyBindings& keys) {
  std::string text;
  for (const TKeyAction& action : keys.Actions()) {
    const std::string key = keys.Key(action.Name);
    text += (text.empty() ? "" : " | ") + (key.empty() ? std::string("-") : key);
  }
  return text;
}

const std::string Defaults = "Space | [ | ] | Ctrl+Left | Ctrl+Shift+Left | F1 | M";

class KeyBindingsTest : public testing::Test {
 protected:
  std::string SettingsFile() const { return FDir / "lorvane/options.ini"; }
  TTempDir FDir;
};

TEST(KeyTextTest, OneUsableKeyInOneSpelling) {
  const struct {
    const char* Text;
    std::optional<std::string> Normal;
  } cases[] = {
      {"", ""},
      {"ctrl+left", "Ctrl+Left"},
      {"Shift+Alt+Right", "Alt+Shift+Right"},
      {"b", "B"},
      {"[", "["},
      {"Shift+Space", "Shift+Space"},
      {"Meta+X", "Meta+X"},
      {"Num+5", "5"},  // the keypad's 5 is the 5 to the window
      {"Ctrl++", "Ctrl++"},
      {"Ctrl+Foo", std::nullopt},
      {"CTRL + LEFT", std::nullopt},
      {"Ctrl+A, B", std::nullopt},
      {"Shift", std::nullopt},
      {"Ctrl+Shift", std::nullopt},
      {"Tab", std::nullopt},
      {"Shift+Backtab", std::nullopt},
      {"garbage", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(KeyText(c.Text), c.Normal);
  }
}

// What a settings file's section "Keys" gives, hand-edited ones included.
TEST_F(KeyBindingsTest, ReadsTheStoredKeysAndTheDefaultsForTheRest) {
  const struct {
    const char* Stored;  // the section's lines; nullptr: no section at all
    std::string Expected;
  } cases[] = {
      {nullptr, Defaults},
      {"", Defaults},
      {"miSetBegin=B\r\nmiSetEnd=N", "Space | B | N | Ctrl+Left | Ctrl+Shift+Left | F1 | M"},
      // An empty value is no key; its default goes to nobody.
      {"miSetBegin=", "Space | - | ] | Ctrl+Left | Ctrl+Shift+Left | F1 | M"},
      // Names in any case, keys in any spelling.
      {"MISETBEGIN= alt+shift+b \r\nmiSetEnd=shift+alt+n\r\nmiPlayPause=Num+5",
       "5 | Alt+Shift+B | Alt+Shift+N | Ctrl+Left | Ctrl+Shift+Left | F1 | M"},
      // Text that is no usable key reads as the default.
      {"miSetBegin=Ctrl+Foo\r\nmiSetEnd=Ctrl+A, B\r\nmiPlayPause=Shift\r\nmiBeginEarlier=Tab",
       Defaults},
      // Two commands on one key: the first keeps it, the second its default.
      {"miSetBegin=B\r\nmiSetEnd=b", "Space | B | ] | Ctrl+Left | Ctrl+Shift+Left | F1 | M"},
      // A chosen key comes before another command's default.
      {"miSetBegin=]", "Space | ] | - | Ctrl+Left | Ctrl+Shift+Left | F1 | M"},
      {"miSetEnd=Ctrl+Left\r\nmiBeginEarlier=Alt+Left",
       "Space | [ | Ctrl+Left | Alt+Left | Ctrl+Shift+Left | F1 | M"},
      // A command added later never takes the key the user gave another.
      {"miSetBegin=M", "Space | M | ] | Ctrl+Left | Ctrl+Shift+Left | F1 | -"},
      // A fixed key is no one else's, and stays what it is.
      {"miSetBegin=F1\r\nmiOnlineManual1=F12", Defaults},
      {"miGone=Ctrl+G", Defaults},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Stored ? c.Stored : "(none)");
    WriteFile(SettingsFile(), std::string("[Options]\r\nTempo=5\r\n") +
                                  (c.Stored ? std::string("[Keys]\r\n") + c.Stored + "\r\n" : ""));
    const TConfiguration settings(SettingsFile());
    TKeyBindings keys(Commands());
    // Whatever the bindings held before.
    keys.SetKey("miPlayPause", "P");
    keys.Read(settings);
    EXPECT_EQ(Keys(keys), c.Expected);
  }
}

// The user changes keys one after the other: each refusal names why and changes nothing.
TEST_F(KeyBindingsTest, AKeyAnotherCommandHasIsRefusedAndNamesIt) {
  using TChange = TKeyBindings::TChange;
  TKeyBindings keys(Commands());
  ASSERT_EQ(Keys(keys), Defaults);
  const struct {
    std::string Step;  // "set NAME KEY" or "reset NAME" or "reset all"
    TChange Result;
    std::string Holder;
    std::string After;
  } steps[] = {
      {"set miSetBegin B", TChange::kcSet, "",
       "Space | B | ] | Ctrl+Left | Ctrl+Shift+Left | F1 | M"},
      {"set miSetBegin b", TChange::kcSet, "",
       "Space | B | ] | Ctrl+Left | Ctrl+Shift+Left | F1 | M"},
      {"set miSetEnd b", TChange::kcTaken, "Set Begin",
       "Space | B | ] | Ctrl+Left | Ctrl+Shift+Left | F1 | M"},
      {"set miSetEnd [", TChange::kcSet, "",
       "Space | B | [ | Ctrl+Left | Ctrl+Shift+Left | F1 | M"},
      {"reset miSetBegin", TChange::kcTaken, "Set End",
       "Space | B | [ | Ctrl+Left | Ctrl+Shift+Left | F1 | M"},
      {"set miPlayPause F1", TChange::kcTaken, "Help > Online Manual",
       "Space | B | [ | Ctrl+Left | Ctrl+Shift+Left | F1 | M"},
      {"set miPlayPause Shift", TChange::kcUnusable, "",
       "Space | B | [ | Ctrl+Left | Ctrl+Shift+Left | F1 | M"},
      {"set miPlayPause Ctrl+A,B", TChange::kcUnusable, "",
       "Space | B | [ | Ctrl+Left | Ctrl+Shift+Left | F1 | M"},
      {"set miPlayPause ", TChange::kcSet, "", "- | B | [ | Ctrl+Left | Ctrl+Shift+Left | F1 | M"},
      {"set miOnlineManual1 F2", TChange::kcFixed, "",
       "- | B | [ | Ctrl+Left | Ctrl+Shift+Left | F1 | M"},
      {"set miGone F2", TChange::kcNoCommand, "",
       "- | B | [ | Ctrl+Left | Ctrl+Shift+Left | F1 | M"},
      {"set miEndEarlier ctrl+LEFT", TChange::kcTaken, "Move Begin > 1 s Earlier",
       "- | B | [ | Ctrl+Left | Ctrl+Shift+Left | F1 | M"},
      {"reset miPlayPause", TChange::kcSet, "",
       "Space | B | [ | Ctrl+Left | Ctrl+Shift+Left | F1 | M"},
      {"reset all", TChange::kcSet, "", Defaults},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.Step);
    std::string holder;
    TChange result = TChange::kcSet;
    if (s.Step == "reset all") {
      keys.ResetAll();
    } else if (s.Step.starts_with("reset ")) {
      result = keys.ResetKey(s.Step.substr(6), &holder);
    } else {
      const size_t space = s.Step.find(' ', 4);
      result = keys.SetKey(s.Step.substr(4, space - 4), s.Step.substr(space + 1), &holder);
    }
    EXPECT_EQ(result, s.Result);
    EXPECT_EQ(holder, s.Holder);
    EXPECT_EQ(Keys(keys), s.After);
  }
  EXPECT_EQ(keys.Holder("ctrl+shift+left"), "Move End > 1 s Earlier");
  EXPECT_EQ(keys.Holder("F1"), "Help > Online Manual");
  EXPECT_EQ(keys.Holder("Ctrl+Foo"), std::nullopt);
  EXPECT_EQ(keys.Holder(""), std::nullopt);
  EXPECT_EQ(keys.Holder("Q"), std::nullopt);
}

// Only keys that differ from their default are stored; a key set back to its default
// leaves the file, and what the file holds for other names stays.
TEST_F(KeyBindingsTest, StoresTheChangedKeysAndReadsThemBack) {
  WriteFile(SettingsFile(),
            "[Keys]\r\nmiGone=Ctrl+G\r\nmiSetEnd=N\r\nmiOnlineManual1=F12\r\n"
            "[Options]\r\nTempo=5\r\n");
  {
    TConfiguration settings(SettingsFile());
    TKeyBindings keys(Commands());
    keys.Read(settings);
    ASSERT_EQ(keys.Key("miSetEnd"), "N");
    ASSERT_EQ(keys.SetKey("miSetBegin", "alt+shift+b"), TKeyBindings::TChange::kcSet);
    ASSERT_EQ(keys.SetKey("miPlayPause", ""), TKeyBindings::TChange::kcSet);
    ASSERT_EQ(keys.ResetKey("miSetEnd"), TKeyBindings::TChange::kcSet);
    ASSERT_EQ(keys.SetKey("miAddMarker", "m"), TKeyBindings::TChange::kcSet);
    keys.Write(settings);
    ASSERT_TRUE(settings.Save());
  }
  EXPECT_EQ(ReadFile(SettingsFile()),
            "[Keys]\r\nmiGone=Ctrl+G\r\nmiOnlineManual1=F12\r\nmiPlayPause=\r\n"
            "miSetBegin=Alt+Shift+B\r\n\r\n"
            "[Options]\r\nTempo=5\r\n\r\n");
  const TConfiguration settings(SettingsFile());
  TKeyBindings keys(Commands());
  keys.Read(settings);
  EXPECT_EQ(Keys(keys), "- | Alt+Shift+B | ] | Ctrl+Left | Ctrl+Shift+Left | F1 | M");

  // Nothing stored for keys at their defaults: a fresh file gets no section.
  const std::string fresh = FDir / "fresh/options.ini";
  TConfiguration other(fresh);
  other.SetTempo(1);
  TKeyBindings(Commands()).Write(other);
  ASSERT_TRUE(other.Save());
  EXPECT_EQ(ReadFile(fresh), "[Options]\r\nTempo=1\r\n\r\n");
}

}  // namespace
