/*
 * Reads the HTML manual from the source tree and checks it with text searches and regular
 * expressions: it must load nothing from outside, and each link must point to an id inside it.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "support/TempDir.h"

namespace {

std::string Manual() {
  return ReadFile(LORVANE_SOURCE_DIR "/docs/lorvane.html");
}

// Collects capture group 1 of each non-overlapping match, in order, so every pattern passed here
// needs a group.
std::vector<std::string> Matches(const std::string& text, const std::regex& pattern) {
  std::vector<std::string> found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern);
       it != std::sregex_iterator(); ++it)
    found.push_back((*it)[1].str());
  return found;
}

// The manual is opened from disk, often with no network: everything it shows is inside it.
TEST(ManualTest, NeedsNothingFromOutside) {
  const std::string html = Manual();
  ASSERT_FALSE(html.empty());
  EXPECT_EQ(html.find("<link"), std::string::npos);
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_EQ(html.find("<img"), std::string::npos);
  EXPECT_EQ(html.find("url("), std::string::npos);
  EXPECT_EQ(html.find("@import"), std::string::npos);
  // Any src attribute, with any spacing around '=', would load a file.
  EXPECT_TRUE(Matches(html, std::regex(R"(\ssrc\s*=\s*"([^"]*)\")")).empty());
}

TEST(ManualTest, EveryLinkLeadsToAPlaceInIt) {
  const std::string html = Manual();
  const std::vector<std::string> ids = Matches(html, std::regex(R"(\sid="([^"]*)\")"));
  const std::set<std::string> targets(ids.begin(), ids.end());
  // The ids are kept as a list and as a set, whose sizes differ only when an id repeats.
  EXPECT_EQ(targets.size(), ids.size()) << "an id is used twice";
  const auto links = Matches(html, std::regex(R"(\shref="([^"]*)\")"));
  EXPECT_FALSE(links.empty());
  for (const std::string& link : links) {
    // ASSERT stops at the first link that is not a fragment, since substr(1) of it would name no
    // id.
    ASSERT_TRUE(link.starts_with("#")) << link;
    EXPECT_TRUE(targets.contains(link.substr(1))) << link;
  }
}

}  // namespace
