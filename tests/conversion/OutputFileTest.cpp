// Outputs under a hidden temporary name, published without replacing anything, and the
// run's names decided in list order.
#include "conversion/OutputFile.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "conversion/FileNaming.h"
#include "support/LockHolder.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

void WriteAll(int fd, const std::string& text) {
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

TEST(OutputFileTest, WrittenHiddenThenPublishedUnderItsName) {
  TTempDir dir;
  TOutputFile output(dir / "Song_+0%.mp3");
  const std::string temporary = fs::path(output.TemporaryPath()).filename().string();
  EXPECT_TRUE(temporary.starts_with(".Song_+0%.mp3.part-")) << temporary;
  EXPECT_EQ(temporary.size(), std::string(".Song_+0%.mp3.part-").size() + 6);
  // Until published, the final name does not exist.
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{temporary});
  WriteAll(output.Descriptor(), "audio");
  // What a child or a library opens by the access path is this very file.
  EXPECT_EQ(ReadFile(output.AccessPath()), "audio");
  EXPECT_EQ(output.Publish(), dir / "Song_+0%.mp3");
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"Song_+0%.mp3"});
  EXPECT_EQ(ReadFile(dir / "Song_+0%.mp3"), "audio");
}

// The published path is where the file is: in the folder's new place when it was renamed
// meanwhile, and as given (a link in it kept) while that still leads to the folder.
TEST(OutputFileTest, PublishedPathFollowsAFolderRenamedMeanwhile) {
  TTempDir dir;
  fs::create_directory(dir / "out");
  fs::create_directory_symlink(dir / "out", dir / "link");
  const struct {
    std::string What, Given, Moved, Expected;
  } cases[] = {
      {"renamed", dir / "out/a.mp3", dir / "moved", dir / "moved/a.mp3"},
      {"through a link, not moved", dir / "link/b.mp3", "", dir / "link/b.mp3"},
      {"not moved", dir / "out/c.mp3", "", dir / "out/c.mp3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TOutputFile output(c.Given);
    WriteAll(output.Descriptor(), "audio");
    if (!c.Moved.empty()) fs::rename(dir / "out", c.Moved);
    EXPECT_EQ(output.Publish(), c.Expected);
    EXPECT_EQ(ReadFile(c.Expected), "audio");
    if (!c.Moved.empty()) fs::rename(c.Moved, dir / "out");
  }
}

TEST(OutputFileTest, WhatTookTheNameMeanwhileIsNeverReplaced) {
  // Each case puts something at the final name after the temporary file was made.
  const std::vector<std::pair<std::string, std::function<void(const TTempDir&)>>> cases = {
      {"a file", [](const TTempDir& d) { WriteFile(d / "a.mp3", "user's file"); }},
      {"a link to a user's file",
       [](const TTempDir& d) { fs::create_symlink(d / "victim.txt", d / "a.mp3"); }},
      {"a dangling link",
       [](const TTempDir& d) { fs::create_symlink(d / "nowhere", d / "a.mp3"); }},
      {"a folder", [](const TTempDir& d) { fs::create_directory(d / "a.mp3"); }},
  };
  for (const auto& [what, plant] : cases) {
    TTempDir dir;
    WriteFile(dir / "victim.txt", "precious");
    TOutputFile output(dir / "a.mp3");
    WriteAll(output.Descriptor(), "new audio");
    plant(dir);
    WriteFile(dir / "a(1).mp3", "taken as well");
    EXPECT_EQ(output.Publish(), dir / "a(2).mp3") << what;
    EXPECT_EQ(ReadFile(dir / "a(2).mp3"), "new audio") << what;
    EXPECT_EQ(ReadFile(dir / "victim.txt"), "precious") << what;
    EXPECT_EQ(ReadFile(dir / "a(1).mp3"), "taken as well") << what;
    EXPECT_TRUE(fs::exists(fs::symlink_status(dir / "a.mp3"))) << what;
  }
}

TEST(OutputFileTest, ATakenNameMovesOnAsTheRunSays) {
  TTempDir dir;
  TOutputNames names;
  const std::string planned = names.Plan("/in/a.wav", dir.Path().string(), "%f", 0, "mp3");
  // A later file of the run holds the next number already.
  EXPECT_EQ(names.Plan("/in/a.wav", dir.Path().string(), "%f", 0, "mp3"), dir / "a(1).mp3");
  TOutputFile output(planned);
  WriteFile(planned, "someone else's");
  EXPECT_EQ(output.Publish([&](const std::string& taken) { return names.NextFree(taken); }),
            dir / "a(2).mp3");
  EXPECT_EQ(ReadFile(planned), "someone else's");
}

TEST(OutputFileTest, UnpublishedFilesLeaveNothing) {
  TTempDir dir;
  {
    TOutputFile dropped(dir / "a.mp3");
    WriteAll(dropped.Descriptor(), "partial");
  }
  {
    TOutputFile discarded(dir / "b.mp3");
    discarded.Discard();
    EXPECT_THROW(discarded.Publish(), EOutputError);
  }
  EXPECT_TRUE(Names(dir.Path()).empty());

  // Whatever replaced the temporary file is not ours: it is neither published nor removed.
  TOutputFile replaced(dir / "c.mp3");
  fs::remove(replaced.TemporaryPath());
  fs::create_symlink(dir / "victim.txt", replaced.TemporaryPath());
  WriteFile(dir / "victim.txt", "precious");
  EXPECT_THROW(replaced.Publish(), EOutputError);
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "c.mp3")));
  EXPECT_EQ(ReadFile(dir / "victim.txt"), "precious");
}

TEST(OutputFileTest, TemporaryNameFitsWhereTheFinalNameFits) {
  TTempDir dir;
  const std::string longest = std::string(251, 'x') + ".mp3";
  TOutputFile output(dir / longest);
  EXPECT_LE(fs::path(output.TemporaryPath()).filename().string().size(), 255u);
  EXPECT_EQ(output.Publish(), dir / longest);
}

// A run's clean-up removes the temporary files nobody writes any more, and nothing else:
// not those a conversion still writes (its lock held by another process or by an output
// of this one), not names of other programs, not what is not a plain file of the user's.
TEST(OutputFileTest, StaleTemporariesAreRemovedAndNothingElse) {
  TTempDir dir;
  WriteFile(dir / "victim.txt", "precious");
  WriteFile(dir / "user.mp3", "a user's song");
  const auto plain = [&](const std::string& name) { WriteFile(dir / name, "partial audio"); };
  // What TOutputFile makes for a final name too long to take the mark too: cut to fit.
  const std::string cut = "." + std::string(255 - 13, 'y') + ".part-Cut123";
  const struct {
    std::string Name;
    std::function<void(const std::string&)> Make;
    bool Removed;
  } cases[] = {
      {".a.mp3.part-AbC123", plain, true},
      {cut, plain, true},
      {".empty.mp3.part-000000", [](const std::string& n) { WriteFile(n, ""); }, true},
      {".held.mp3.part-Zz9900", plain, false},  // locked below by another process
      {".b.mp3.part-abc", plain, false},        // five letters short
      {".c.mp3.part-AbC12!", plain, false},
      {"d.mp3.part-AbC123", plain, false},   // not hidden
      {".e.aac.part-AbC123", plain, false},  // not an output's name
      // Every format's outputs.
      {".k.flac.part-AbC123", plain, true},
      {".l.wav.part-AbC123", plain, true},
      {".m.opus.part-AbC123", plain, true},
      {".n.ogg.part-AbC123", plain, true},
      {".f.mp3.part-LinkEd",
       [&](const std::string& n) { fs::create_symlink(dir / "victim.txt", n); }, false},
      {".g.mp3.part-Hard11",
       [&](const std::string& n) { fs::create_hard_link(dir / "user.mp3", n); }, false},
      {".h.mp3.part-Folder", [](const std::string& n) { fs::create_directory(n); }, false},
      {".i.mp3.part-Fifo00", [](const std::string& n) { mkfifo(n.c_str(), 0600); }, false},
  };
  for (const auto& c : cases) c.Make(dir / c.Name);
  // Another user's file, where the test may give one away (as root).
  plain(".j.mp3.part-Other1");
  const bool given = chown((dir / ".j.mp3.part-Other1").c_str(), 65534, 65534) == 0;
  const TLockHolder holder(dir / ".held.mp3.part-Zz9900");
  ASSERT_TRUE(holder.Holding());
  TOutputFile writing(dir / "writing.mp3");
  WriteAll(writing.Descriptor(), "being written");

  EXPECT_EQ(RemoveStaleTemporaries(dir.Path().string()), 7);
  const std::vector<std::string> left = Names(dir.Path());
  for (const auto& c : cases)
    EXPECT_EQ(std::count(left.begin(), left.end(), c.Name), c.Removed ? 0 : 1) << c.Name;
  EXPECT_EQ(std::count(left.begin(), left.end(), ".j.mp3.part-Other1"), given ? 1 : 0);
  EXPECT_EQ(ReadFile(dir / "victim.txt"), "precious");
  EXPECT_EQ(ReadFile(dir / "user.mp3"), "a user's song");
  EXPECT_EQ(writing.Publish(), dir / "writing.mp3");
  EXPECT_EQ(ReadFile(dir / "writing.mp3"), "being written");

  // A folder read-only (as one made so in the middle of a file, which left its temporary
  // file there) removes nothing, and says so; once it can be written again, it does.
  fs::create_directory(dir / "ro");
  if (mount("tmpfs", (dir / "ro").c_str(), "tmpfs", 0, "size=64k") != 0) return;
  WriteFile(dir / "ro/.a.mp3.part-Left00", "partial");
  ASSERT_EQ(mount("tmpfs", (dir / "ro").c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr), 0);
  EXPECT_EQ(Names(dir / "ro").size(), 1u);
  EXPECT_EQ(RemoveStaleTemporaries(dir / "ro"), 0);
  ASSERT_EQ(mount("tmpfs", (dir / "ro").c_str(), "tmpfs", MS_REMOUNT, nullptr), 0);
  EXPECT_EQ(RemoveStaleTemporaries(dir / "ro"), 1);
  EXPECT_TRUE(Names(dir / "ro").empty());
  umount2((dir / "ro").c_str(), MNT_DETACH);
}

// The folder checks made before any encoding, in the words the user reads.
TEST(OutputFileTest, TargetsThatCannotBeWrittenAreRefusedUpFront) {
  TTempDir dir;
  const auto refusal = [](const std::string& path) {
    try {
      CheckOutputTarget(path);
    } catch (const EOutputError& e) {
      return std::string(e.what());
    }
    return std::string();
  };
  EXPECT_EQ(refusal(dir / "fine.mp3"), "");
  // A missing folder is left to the file's conversion, whose source is missing then too.
  EXPECT_EQ(refusal(dir / "missing/a.mp3"), "");

  const std::string tooLong = refusal(dir / (std::string(1 << 20, 'n') + ".mp3"));
  EXPECT_NE(tooLong.find("the name is 1048580 bytes long, more than the 255"), std::string::npos)
      << tooLong.substr(0, 300);
  EXPECT_NE(tooLong.find("(File name too long)"), std::string::npos);
  EXPECT_NE(tooLong.find("\"" + dir.Path().string() + "/\""), std::string::npos);
  EXPECT_LT(tooLong.size(), 500u);  // the name itself is shortened

  // A read-only file system: a read-only mount where this test may mount one.
  fs::create_directory(dir / "ro");
  if (mount("tmpfs", (dir / "ro").c_str(), "tmpfs", MS_RDONLY, "size=64k") == 0) {
    EXPECT_EQ(refusal(dir / "ro/a.mp3"), "cannot save into the folder \"" + dir / "ro/" +
                                             "\": it is on a read-only file system "
                                             "(Read-only file system)");
    EXPECT_THROW(TOutputFile(dir / "ro/a.mp3"), EOutputError);
    umount2((dir / "ro").c_str(), MNT_DETACH);
  }
  // A folder the user may not write into; root may write anywhere.
  fs::create_directory(dir / "locked");
  chmod((dir / "locked").c_str(), 0555);
  if (access((dir / "locked").c_str(), W_OK) != 0) {
    EXPECT_EQ(refusal(dir / "locked/a.mp3"),
              "cannot save into the folder \"" + dir / "locked/" +
                  "\": writing there is not allowed (Permission denied)");
  }
  chmod((dir / "locked").c_str(), 0755);
}

TEST(OutputNamesTest, NamesAreDecidedInListOrder) {
  TTempDir dir;
  WriteFile(dir / "b_+5%.mp3", "there before");
  fs::create_symlink(dir / "nowhere", dir / "c_+5%.mp3");
  TOutputNames names;
  const std::string folder = dir.Path().string();
  const std::vector<std::string> sources = {"/x/a.wav", "/y/a.flac", "/z/b.ogg", "/x/c.wav",
                                            "/x/a.wav"};
  std::vector<std::string> planned;
  for (const std::string& source : sources)
    planned.push_back(names.Plan(source, folder, "%f_%t", 5, "mp3"));
  EXPECT_EQ(planned,
            (std::vector<std::string>{dir / "a_+5%.mp3", dir / "a_+5%(1).mp3", dir / "b_+5%(1).mp3",
                                      dir / "c_+5%(1).mp3", dir / "a_+5%(2).mp3"}));
  // Nothing is made by naming.
  EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"b_+5%.mp3", "c_+5%.mp3"}));
  // A held name taken by someone else moves past every name the run holds.
  EXPECT_EQ(names.NextFree(dir / "a_+5%.mp3"), dir / "a_+5%(3).mp3");
  EXPECT_EQ(names.NextFree(dir / "a_+5%(1).mp3"), dir / "a_+5%(4).mp3");
}

}  // namespace
