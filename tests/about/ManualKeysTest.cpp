// The manual's tables of keys against the window: every command of the Playback menu that
// has a key has a row of the manual (a row naming its commands in data-commands), and each
// such row shows the key the command has by default.
#include <gtest/gtest.h>

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "app/ApplicationWindows.h"
#include "app/CommandKeys.h"
#include "app/MainForm.h"
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"

namespace {

// `text` without its tags, with its runs of blanks one space, trimmed.
std::string PlainText(const std::string& html) {
  std::string text = std::regex_replace(html, std::regex("<[^>]*>"), "");
  for (const auto& [entity, character] : std::vector<std::pair<std::string, std::string>>{
           {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}})
    text = std::regex_replace(text, std::regex(entity), character);
  text = std::regex_replace(text, std::regex(R"(\s+)"), " ");
  return std::regex_replace(text, std::regex(R"(^ | $)"), "");
}

// Each command the manual's rows name, with the keys its rows show: the first cell of a
// row holds one key per command named, in the same order, " / " between them.
std::map<std::string, std::vector<std::string>> DocumentedKeys(const std::string& html) {
  std::map<std::string, std::vector<std::string>> keys;
  const std::regex row(R"re(<tr data-commands="([^"]*)">\s*<td>([\s\S]*?)</td>)re");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), row); it != std::sregex_iterator();
       ++it) {
    std::vector<std::string> names;
    const std::string list = (*it)[1].str();
    const std::regex word(R"(\S+)");
    for (auto name = std::sregex_iterator(list.begin(), list.end(), word);
         name != std::sregex_iterator(); ++name)
      names.push_back(name->str());
    std::vector<std::string> shown;
    const std::string cell = PlainText((*it)[2].str());
    size_t start = 0;
    for (size_t bar; (bar = cell.find(" / ", start)) != std::string::npos; start = bar + 3)
      shown.push_back(cell.substr(start, bar - start));
    shown.push_back(cell.substr(start));
    if (shown.size() != names.size()) {
      ADD_FAILURE() << "the row of " << list << " shows " << shown.size() << " keys: " << cell;
      continue;
    }
    for (size_t i = 0; i < names.size(); ++i) keys[names[i]].push_back(shown[i]);
  }
  return keys;
}

TEST(ManualKeys, EveryKeyOfThePlaybackMenuIsInTheManualAsTheWindowHasIt) {
  const auto documented = DocumentedKeys(ReadFile(LORVANE_SOURCE_DIR "/docs/lorvane.html"));
  ASSERT_FALSE(documented.empty());
  TRecordingMessageSink messages;
  TApplicationWindows windows;
  const QMenu* playback = windows.MainForm().findChild<QMenu*>("P1");
  ASSERT_NE(playback, nullptr);
  int withKeys = 0;
  for (const QAction* action : MenuCommands(*playback)) {
    if (action->shortcut().isEmpty()) continue;
    ++withKeys;
    const std::string name = action->objectName().toStdString();
    const std::string key = action->shortcut().toString(QKeySequence::PortableText).toStdString();
    const auto found = documented.find(name);
    if (found == documented.end()) {
      ADD_FAILURE() << name << " (" << key << ") has no row in the manual";
      continue;
    }
    for (const std::string& shown : found->second) EXPECT_EQ(shown, key) << name;
  }
  // The menu the manual is held against is the one with the keys of practice.
  EXPECT_GE(withKeys, 20);
}

}  // namespace
