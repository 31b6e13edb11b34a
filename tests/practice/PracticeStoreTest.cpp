// The practice store over a real database file: each file's practice through a restart,
// files known by their content, and what Identify refuses to read.
#include "practice/PracticeStore.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "support/Fixtures.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

TFileIdentity IdentityOf(const std::string& path) {
  const std::optional<TFileIdentity> identity = TPracticeStore::Identify(path);
  EXPECT_TRUE(identity.has_value()) << path;
  return identity.value_or(TFileIdentity{});
}

// A copy of a test tone under `name` in `dir`, so each test may rename or change its own.
std::string ToneCopy(const TTempDir& dir, const std::string& fixture, double seconds,
                     const std::string& name) {
  const std::string path = dir / name;
  fs::copy_file(ToneFixture(fixture, seconds), path);
  return path;
}

// What the store's database holds as the file's last known place, read behind its back.
std::string StoredPath(const std::string& database, const TFileIdentity& file) {
  sqlite3* db = nullptr;
  std::string path = "(none)";
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT path FROM files WHERE size = ?1 AND hash = ?2", -1, &select,
                       nullptr);
    sqlite3_bind_int64(select, 1, file.Size);
    sqlite3_bind_text(select, 2, file.Hash.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(select) == SQLITE_ROW)
      path.assign(static_cast<const char*>(sqlite3_column_blob(select, 0)),
                  static_cast<size_t>(sqlite3_column_bytes(select, 0)));
    sqlite3_finalize(select);
  }
  sqlite3_close(db);
  return path;
}

// Bytes this process has read through read calls so far (/proc/self/io's rchar).
int64_t BytesReadSoFar() {
  std::ifstream io("/proc/self/io");
  std::string key;
  int64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return -1;
}

// Every name under `folder`, sorted.
std::vector<std::string> Tree(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    names.push_back(entry.path().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

TEST(PracticeStoreTest, EachFileKeepsItsOwnPracticeThroughARestart) {
  TTempDir dir;
  const std::string database = dir / "data/lorvane/practice.sqlite";
  const std::string a = ToneCopy(dir, "practice-a.wav", 2, "a.wav");
  const std::string b = ToneCopy(dir, "practice-b.flac", 3, "b.flac");
  const std::string never = ToneCopy(dir, "practice-c.wav", 1, "c.wav");
  const TFileIdentity fileA = IdentityOf(a), fileB = IdentityOf(b);

  TFilePractice wantA, wantB;
  {
    TPracticeStore store(database);
    EXPECT_EQ(store.SetAsideMessage(), "");
    ASSERT_TRUE(store.SaveSection(fileA, a, 1234, 1890)) << store.LastError();
    ASSERT_TRUE(store.SaveSection(fileB, b, 61005, 62990)) << store.LastError();
    // A later section replaces the earlier one.
    ASSERT_TRUE(store.SaveSection(fileA, a, 250, 1750)) << store.LastError();
    wantA.SectionBeginMs = 250;
    wantA.SectionEndMs = 1750;
    wantB.SectionBeginMs = 61005;
    wantB.SectionEndMs = 62990;

    TPracticeLoop intro{0, "Loop 1", 0, 500, -30, 2, -15};
    TPracticeLoop solo{0, "Loop 2", 700, 1950, 12, -3, 40};
    TPracticeLoop gone{0, "Loop 3", 10, 20, 0, 0, 0};
    TPracticeLoop bridge{0, "Brücke \xe2\x80\x93 take 2", 1000, 2500, -50, -10, 0};
    for (TPracticeLoop* loop : {&intro, &solo, &gone}) {
      ASSERT_TRUE(store.SaveLoop(fileA, a, *loop)) << store.LastError();
      EXPECT_NE(loop->Id, 0);
    }
    ASSERT_TRUE(store.SaveLoop(fileB, b, bridge)) << store.LastError();
    EXPECT_NE(intro.Id, solo.Id);
    // Renamed in place: the same loop, in its place in the order.
    const int64_t introId = intro.Id;
    intro.Name = "Intro";
    intro.TempoPercent = -20;
    ASSERT_TRUE(store.SaveLoop(fileA, a, intro)) << store.LastError();
    EXPECT_EQ(intro.Id, introId);
    ASSERT_TRUE(store.DeleteLoop(fileA, gone.Id)) << store.LastError();
    wantA.Loops = {intro, solo};
    wantB.Loops = {bridge};

    TPracticeMarker verse{0, "Verse", 1500}, chorus{0, "Chorus", 400}, stray{0, "x", 900};
    for (TPracticeMarker* marker : {&verse, &chorus, &stray})
      ASSERT_TRUE(store.SaveMarker(fileA, a, *marker)) << store.LastError();
    verse.Name = "Verse 2";
    verse.Ms = 100;  // moved before the chorus: markers come back by time
    ASSERT_TRUE(store.SaveMarker(fileA, a, verse)) << store.LastError();
    ASSERT_TRUE(store.DeleteMarker(fileA, stray.Id)) << store.LastError();
    wantA.Markers = {verse, chorus};

    ASSERT_TRUE(store.SaveBeatsPerMinute(fileB, b, 97.5)) << store.LastError();
    ASSERT_TRUE(store.SaveMusicalKey(fileB, b, "F#m")) << store.LastError();
    wantB.BeatsPerMinute = 97.5;
    wantB.MusicalKey = "F#m";
    EXPECT_FALSE(store.SaveBeatsPerMinute(fileB, b, std::nan("")));
    EXPECT_FALSE(store.SaveBeatsPerMinute(fileB, b, -1));

    // Before the restart too, each file has its own.
    EXPECT_EQ(store.Load(fileA, a), wantA);
    EXPECT_EQ(store.Load(fileB, b), wantB);
  }

  TPracticeStore store(database);
  EXPECT_EQ(store.SetAsideMessage(), "");
  // Chosen in turn, as the list does: each file gets its own, a new file nothing.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(store.Load(fileA, a), wantA);
    EXPECT_EQ(store.Load(IdentityOf(never), never), TFilePractice{});
    EXPECT_EQ(store.Load(fileB, b), wantB);
    EXPECT_EQ(store.LastError(), "");
  }
  // Loading a file never seen stores nothing for it.
  EXPECT_EQ(StoredPath(database, IdentityOf(never)), "(none)");
}

TEST(PracticeStoreTest, ARenamedOrMovedFileKeepsItsPracticeAndItsNewPlace) {
  TTempDir dir;
  const std::string database = dir / "practice.sqlite";
  const std::string first = ToneCopy(dir, "practice-a.wav", 2, "take.wav");
  const TFileIdentity file = IdentityOf(first);
  TPracticeLoop loop{0, "Loop 1", 100, 900, -10, 0, 0};
  {
    TPracticeStore store(database);
    ASSERT_TRUE(store.SaveLoop(file, first, loop)) << store.LastError();
  }
  EXPECT_EQ(StoredPath(database, file), first);

  // Moved into another folder under a name that is no valid UTF-8: the place is kept as
  // the bytes of the name.
  fs::create_directory(dir / "moved");
  const std::string moved = dir / "moved/Take \xe9t\xe9 1.wav";
  fs::rename(first, moved);
  const TFileIdentity again = IdentityOf(moved);
  EXPECT_EQ(again, file);
  TPracticeStore store(database);
  const TFilePractice practice = store.Load(again, moved);
  ASSERT_EQ(practice.Loops.size(), 1u);
  EXPECT_EQ(practice.Loops[0], loop);
  EXPECT_EQ(StoredPath(database, file), moved);
}

TEST(PracticeStoreTest, AFileIsKnownByItsSizeAndTheBlocksItsPracticeIsTiedTo) {
  TTempDir dir;
  // 3 s of a WAV tone: larger than three blocks, so the first, middle and last are read.
  const std::string base = ToneFixture("practice-identity.wav", 3);
  const std::string small = dir / "small.bin";
  WriteFile(small, std::string(1000, 'a'));
  const int64_t size = static_cast<int64_t>(fs::file_size(base));
  ASSERT_GT(size, 3 * 65536);

  struct TCase {
    const char* Name;
    std::string Source;
    int64_t Offset;  // of the byte changed; -1 for a byte added at the end
    bool Same;
  };
  const TCase cases[] = {
      {"a copy", base, -2, true},
      {"a header byte", base, 20, false},
      {"a byte in the middle", base, size / 2, false},
      {"the last byte", base, size - 1, false},
      {"a byte added", base, -1, false},
      {"a small file's byte", small, 500, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string content = ReadFile(c.Source);
    if (c.Offset == -1)
      content.push_back('\0');
    else if (c.Offset >= 0)
      content[static_cast<size_t>(c.Offset)] ^= 0x5a;
    const std::string changed = dir / "changed.bin";
    WriteFile(changed, content);
    const TFileIdentity original = IdentityOf(c.Source), other = IdentityOf(changed);
    EXPECT_EQ(other.Size, static_cast<int64_t>(content.size()));
    EXPECT_EQ(other.Hash.size(), 16u);
    EXPECT_EQ(original == other, c.Same);
  }
}

TEST(PracticeStoreTest, SpecialFilesAreNeverReadAndLinksLeadToTheirFile) {
  TTempDir dir;
  const std::string fifo = dir / "pipe.wav";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(dir / "folder.wav");
  for (const std::string& path :
       {fifo, dir / "folder.wav", std::string("/dev/zero"), dir / "missing.wav"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(TPracticeStore::Identify(path).has_value());
  }

  const std::string tone = ToneCopy(dir, "practice-a.wav", 2, "tone.wav");
  fs::create_symlink(tone, dir / "link.wav");
  EXPECT_EQ(IdentityOf(dir / "link.wav"), IdentityOf(tone));
}

TEST(PracticeStoreTest, KnowingAFileReadsAFewBlocksWhateverItsSize) {
  TTempDir dir;
  // A sparse file of 1 GB: reading it whole would read thousands of times the three blocks.
  const std::string huge = dir / "huge.wav";
  { std::ofstream(huge).put('R'); }
  ASSERT_EQ(truncate(huge.c_str(), int64_t{1} << 30), 0);
  const int64_t before = BytesReadSoFar();
  ASSERT_GE(before, 0) << "no /proc/self/io";
  const std::optional<TFileIdentity> identity = TPracticeStore::Identify(huge);
  const int64_t read = BytesReadSoFar() - before;
  ASSERT_TRUE(identity.has_value());
  EXPECT_EQ(identity->Size, int64_t{1} << 30);
  // Three blocks of 64 KiB, and the few bytes of /proc/self/io itself.
  EXPECT_LE(read, 3 * 65536 + 4096);
}

TEST(PracticeStoreTest, ALoopOrMarkerChangesOnlyInItsOwnFileAndSurvivesADeleteElsewhere) {
  TTempDir dir;
  const std::string database = dir / "practice.sqlite";
  const std::string a = ToneCopy(dir, "practice-a.wav", 2, "a.wav");
  const std::string b = ToneCopy(dir, "practice-b.flac", 3, "b.flac");
  const TFileIdentity fileA = IdentityOf(a), fileB = IdentityOf(b);
  // Two windows, two stores on one database.
  TPracticeStore one(database), two(database);

  TPracticeLoop loopA{0, "Loop 1", 0, 1000, 0, 0, 0};
  TPracticeMarker markerA{0, "M", 300};
  ASSERT_TRUE(one.SaveLoop(fileA, a, loopA)) << one.LastError();
  ASSERT_TRUE(one.SaveMarker(fileA, a, markerA)) << one.LastError();
  // An Id of file A's given with file B never touches file A's loop or marker, and
  // deleting it under file B deletes nothing.
  TPracticeLoop stray = loopA;
  stray.Name = "B's";
  TPracticeMarker strayMarker = markerA;
  strayMarker.Name = "B's";
  ASSERT_TRUE(two.SaveLoop(fileB, b, stray)) << two.LastError();
  ASSERT_TRUE(two.SaveMarker(fileB, b, strayMarker)) << two.LastError();
  EXPECT_NE(stray.Id, loopA.Id);
  EXPECT_NE(strayMarker.Id, markerA.Id);
  EXPECT_TRUE(two.DeleteLoop(fileB, loopA.Id));
  EXPECT_TRUE(two.DeleteMarker(fileB, markerA.Id));
  EXPECT_EQ(one.Load(fileA, a).Loops, std::vector<TPracticeLoop>{loopA});
  EXPECT_EQ(one.Load(fileA, a).Markers, std::vector<TPracticeMarker>{markerA});
  EXPECT_EQ(one.Load(fileB, b).Loops, std::vector<TPracticeLoop>{stray});

  // The other window deletes the loop the first then renames: the rename is not lost.
  ASSERT_TRUE(two.DeleteLoop(fileA, loopA.Id)) << two.LastError();
  ASSERT_TRUE(two.DeleteMarker(fileA, markerA.Id)) << two.LastError();
  const int64_t oldId = loopA.Id;
  loopA.Name = "Intro";
  markerA.Name = "Verse";
  ASSERT_TRUE(one.SaveLoop(fileA, a, loopA)) << one.LastError();
  ASSERT_TRUE(one.SaveMarker(fileA, a, markerA)) << one.LastError();
  EXPECT_NE(loopA.Id, oldId);
  const TFilePractice seen = two.Load(fileA, a);
  EXPECT_EQ(seen.Loops, std::vector<TPracticeLoop>{loopA});
  EXPECT_EQ(seen.Markers, std::vector<TPracticeMarker>{markerA});
  // Deleting what is no longer there is no failure.
  EXPECT_TRUE(two.DeleteLoop(fileA, oldId)) << two.LastError();
}

TEST(PracticeStoreTest, WithNoPlaceForADatabaseThePracticeIsKeptForTheRun) {
  TTempDir dir;
  WriteFile(dir / "file", "not a folder");
  fs::create_directories(dir / "folder/practice.sqlite");
  fs::create_directories(dir / "fifo");
  ASSERT_EQ(mkfifo((dir / "fifo/practice.sqlite").c_str(), 0600), 0);
  const std::string a = ToneCopy(dir, "practice-a.wav", 2, "a.wav");
  const TFileIdentity file = IdentityOf(a);
  for (const std::string& database :
       {dir / "file/lorvane/practice.sqlite", dir / "folder/practice.sqlite",
        dir / "fifo/practice.sqlite"}) {
    SCOPED_TRACE(database);
    const std::vector<std::string> before = Tree(dir.Path());
    TPracticeStore store(database);
    const std::string& message = store.SetAsideMessage();
    EXPECT_NE(message.find(database), std::string::npos) << message;
    EXPECT_NE(message.find("kept only until Lorvane closes"), std::string::npos) << message;
    TPracticeLoop loop{0, "Loop 1", 0, 500, 0, 0, 0};
    ASSERT_TRUE(store.SaveLoop(file, a, loop)) << store.LastError();
    ASSERT_TRUE(store.SaveSection(file, a, 10, 20)) << store.LastError();
    const TFilePractice practice = store.Load(file, a);
    EXPECT_EQ(practice.Loops, std::vector<TPracticeLoop>{loop});
    EXPECT_EQ(practice.SectionEndMs, 20);
    EXPECT_EQ(Tree(dir.Path()), before);
  }
  EXPECT_EQ(ReadFile(dir / "file"), "not a folder");
}
