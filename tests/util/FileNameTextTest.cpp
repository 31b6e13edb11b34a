// File names that are no valid UTF-8 keep their bytes through the text the windows hold.
#include "util/ui/FileNameText.h"

#include <gtest/gtest.h>

#include <QFile>
#include <string>

namespace {

TEST(FileNameText, BytesComeBackExactly) {
  const std::string cases[] = {
      "/music/plain name.mp3",
      "/music/\xc3\xa9t\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8e\xb5.flac",  // UTF-8
      "/music/caf\xe9.mp3",                                                       // Latin-1
      "/music/\xff\xfe\x80\xbf.wav",  // no sequence at all
      "/music/\xc3.wav",              // a sequence cut short
      "/music/\xc3\x28.wav",          // a bad continuation
      "/music/\xe0\x80\xaf.wav",      // overlong
      "/music/\xed\xb2\x80.wav",      // an encoded surrogate
      "/music/\xf4\x90\x80\x80.wav",  // past U+10FFFF
      std::string("/music/a\0b", 10),
  };
  for (const std::string& bytes : cases) {
    const QString text = FileNameText(bytes);
    EXPECT_EQ(FileNameBytes(text), bytes) << bytes;
  }
}

TEST(FileNameText, ValidNamesReadAsQtReadsThem) {
  const std::string name = "/music/\xc3\xa9t\xc3\xa9 \xf0\x9f\x8e\xb5.flac";
  EXPECT_EQ(FileNameText(name),
            QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
  EXPECT_EQ(FileNameBytes(QStringLiteral("/a/b c.mp3")), "/a/b c.mp3");
  // An undecodable byte shows as a character of its own, not as part of its neighbours.
  EXPECT_EQ(FileNameText("caf\xe9").size(), 4);
}

}  // namespace
