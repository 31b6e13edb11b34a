#include "about/WebPage.h"

#include <gtest/gtest.h>

#include <QUrl>
#include <QUrlQuery>

#include "about/ResourceFactory.h"
#include "util/version.h"

namespace {

// Made by the build from the project's version.
const std::string Version = ProgramVersion;

TEST(WebPageTest, TargetOfAnAddress) {
  // Some rows, such as "lorvane.org/?s=1", come back with only the scheme added and nothing
  // appended, while "page?id=3" still gets the values appended; a change to the appending rule has
  // to keep both kinds of row passing.
  const struct {
    std::string Address;
    std::string Expected;  // empty: nothing is opened
  } cases[] = {
      {"", ""},
      {"lorvane.org", "http://lorvane.org?ver=" + Version + "&p=Lorvane"},
      {"LORVANE.ORG/news", "http://LORVANE.ORG/news?ver=" + Version + "&p=Lorvane"},
      {"https://lorvane.org", "https://lorvane.org?ver=" + Version + "&p=Lorvane"},
      {"HTTP://www.lorvane.org/page?id=3",
       "HTTP://www.lorvane.org/page?id=3&ver=" + Version + "&p=Lorvane"},
      {"lorvane.org/?s=1", "http://lorvane.org/?s=1"},
      {"http://lorvane.org/buy?class=12", "http://lorvane.org/buy?class=12"},
      {"http://lorvane.org/S=1", "http://lorvane.org/S=1"},
      // Outside the maker's site, also when the domain only appears in the text.
      {"example.com", ""},
      {"notlorvane.org", ""},
      {"http://example.com/lorvane.org", ""},
      {"http://example.com?site=lorvane.org", ""},
      {"http://lorvane.org.example.com/", ""},
      {"http://lorvane.org@example.com/", ""},
      {"http://example.com\\@lorvane.org/", ""},
      {"ftp://lorvane.org/", ""},
      {"file:///home/lorvane.org", ""},
      {"javascript:alert(1)//lorvane.org", ""},
  };
  // SCOPED_TRACE puts the address into any failure message, so a failing row can be found among
  // the eighteen.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Address);
    // Product and domain are given as literals here, so this table does not depend on the resource
    // string table.
    EXPECT_EQ(WebPageTarget(c.Address, "Lorvane", "lorvane.org"), c.Expected);
  }
}

TEST(WebPageTest, QueryValuesAreEncoded) {
  // The product value goes through percent-encoding: "A&b=c d" becomes "A%26b%3Dc%20d", so its "&"
  // and "=" cannot start query items of their own.
  EXPECT_EQ(CompleteWebAddress("lorvane.org", "A&b=c d"),
            "http://lorvane.org?ver=" + Version + "&p=A%26b%3Dc%20d");
}

TEST(WebPageTest, SupportMailLinkCarriesTheSubject) {
  const std::string link = SupportMailLink("support@lorvane.org", "Lorvane");
  // StrictMode makes a malformed link fail isValid instead of being repaired while it is parsed.
  const QUrl url(QString::fromStdString(link), QUrl::StrictMode);
  ASSERT_TRUE(url.isValid());
  EXPECT_EQ(url.scheme(), "mailto");
  EXPECT_EQ(url.path(), "support@lorvane.org");
  // FullyDecoded turns the subject back into plain text, so the comparison holds whichever
  // characters the link chose to encode.
  EXPECT_EQ(QUrlQuery(url).queryItemValue("subject", QUrl::FullyDecoded).toStdString(),
            "My Question (product=Lorvane,version=" + Version + ")");
  // Text in the address cannot add headers of its own.
  const QUrl forged(QString::fromStdString(SupportMailLink("a@b.org?cc=x@y.org", "Lorvane")));
  // The link is built with an address holding "?cc=", and the parsed link must still have no "cc"
  // item.
  EXPECT_FALSE(QUrlQuery(forged).hasQueryItem("cc"));
}

TEST(WebPageTest, StringTable) {
  const TResourceFactory resources;
  EXPECT_EQ(resources.Text(rsProductName), "Lorvane");
  EXPECT_EQ(resources.Text(rsWebAddress), "https://lorvane.org");
  EXPECT_EQ(resources.Text(rsSupportEmail), "support@lorvane.org");
  // An id with no entry in the table, here 1, gives an empty string.
  EXPECT_EQ(resources.Text(1), "");
  // The site's own address passes its own check.
  EXPECT_FALSE(WebPageTarget(resources.Text(rsWebAddress), resources.Text(rsProductName),
                             resources.Text(rsMakerDomain))
                   .empty());
}

}  // namespace
