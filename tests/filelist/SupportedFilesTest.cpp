/*
 * Checks the rules for which files the list takes, and how the dialog and scan offer them.
 * IsSupportedFile goes by the last extension of the file name, in any case. ExtractFileExt and
 * ExtractFileName split a path at its last separator and last dot. OpenDialogFilters and
 * ScanFileMasks must each offer every entry of SupportedExtensions.
 */
#include <gtest/gtest.h>

#include <string>

#include "filelist/SupportedFiles.h"

namespace {

TEST(SupportedFiles, ExtensionsAreComparedWithoutRegardToCase) {
  struct TCase {
    const char* Path;
    bool Supported;
  } const cases[] = {
      {"/music/a.mp3", true},   {"/music/C.MP3", true},  {"/music/d.Flac", true},
      {"/m/x.midi", true},      {"/m/x.aif", true},      {"/m/x.aiff", true},
      {"/m/x.wv", true},        {"/m/x.m4a", true},      {"/m/b.txt", false},
      {"/m/mp3", false},        {"/m/x.mp3.bak", false}, {"/m/x.mp", false},
      {"/m.mp3/readme", false}, {"/m/.wav", true},       {"", false},
  };
  // The path is streamed so that a failing case names itself.
  for (const TCase& c : cases) EXPECT_EQ(IsSupportedFile(c.Path), c.Supported) << c.Path;
}

TEST(SupportedFiles, ExtensionIsTakenFromTheFileNameOnly) {
  EXPECT_EQ(ExtractFileExt("/a.b/c"), "");
  EXPECT_EQ(ExtractFileExt("/a/c.tar.gz"), ".gz");
  // A trailing dot gives "." rather than an empty extension.
  EXPECT_EQ(ExtractFileExt("/a/c."), ".");
  EXPECT_EQ(ExtractFileName("/a/b/c d.mp3"), "c d.mp3");
  EXPECT_EQ(ExtractFileName("plain.wav"), "plain.wav");
}

// Every extension the list takes is offered by the scan, the first dialog filter and a
// filter of its own.
TEST(SupportedFiles, ScanMasksAndDialogFiltersCoverEveryExtension) {
  const std::vector<TFileFilter> filters = OpenDialogFilters();
  const std::vector<std::string> masks = ScanFileMasks();
  const std::string all(filters[0].Patterns);
  for (std::string_view ext : SupportedExtensions) {
    const std::string mask = "*" + std::string(ext);
    bool inMasks = false;
    for (std::string_view m : masks) inMasks = inMasks || m == mask;
    EXPECT_TRUE(inMasks) << mask;
    // Wrapping both sides in ';' matches whole entries only, so ";*.aif;" is not found inside
    // "...;*.aiff;...".
    EXPECT_NE((";" + all + ";").find(";" + mask + ";"), std::string::npos) << mask;
    int offering = 0;
    // Index 0 (all supported) and the last filter ("*.*", which matches everything) are skipped,
    // so a count of one means exactly one format filter of its own.
    for (size_t i = 1; i + 1 < filters.size(); ++i)
      offering += (";" + filters[i].Patterns + ";").find(";" + mask + ";") != std::string::npos;
    EXPECT_EQ(offering, 1) << mask;
  }
  EXPECT_EQ(filters[0].Name, "All supported files");
  // Twelve filters are the "all" filter, ten format filters and "*.*" last.
  EXPECT_EQ(filters.size(), 12u);
  EXPECT_EQ(filters[11].Patterns, "*.*");
}

}  // namespace
