// The practice store when things go wrong: two processes writing at once, a full disk, a
// damaged database and one written by a newer version.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include "ChildProcess.h"
#include "practice/PracticeStore.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"
#include "support/Wait.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

TFileIdentity IdentityOf(const std::string& path) {
  const std::optional<TFileIdentity> identity = TPracticeStore::Identify(path);
  EXPECT_TRUE(identity.has_value()) << path;
  return identity.value_or(TFileIdentity{});
}

// Runs SQL on the database at `path` with a connection of its own; the first column of
// the first row, or the error.
std::string Sql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  std::string answer;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
    answer = "cannot open";
  } else {
    sqlite3_stmt* statement = nullptr;
    const char* rest = sql.c_str();
    while (rest && *rest) {
      if (sqlite3_prepare_v2(db, rest, -1, &statement, &rest) != SQLITE_OK) {
        answer = sqlite3_errmsg(db);
        break;
      }
      if (!statement) break;
      const int step = sqlite3_step(statement);
      if (step == SQLITE_ROW && answer.empty())
        answer = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
      else if (step != SQLITE_ROW && step != SQLITE_DONE)
        answer = sqlite3_errmsg(db);
      sqlite3_finalize(statement);
    }
  }
  sqlite3_close(db);
  return answer;
}

// A file size limit for this process while it lives: every write past it fails (EFBIG),
// as on a full disk, instead of the signal ending the process.
class TFileSizeLimit {
 public:
  explicit TFileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &FOld);
    FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = FOld;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~TFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &FOld);
    std::signal(SIGXFSZ, FOldHandler);
  }
  TFileSizeLimit(const TFileSizeLimit&) = delete;
  TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

 private:
  rlimit FOld{};
  void (*FOldHandler)(int) = nullptr;
};

constexpr int WritesPerProcess = 150;

}  // namespace

// Run only as a child of the test below: one window's worth of changes, as fast as it can.
TEST(PracticeStoreFaultsTest, DISABLED_WriterProcess) {
  const char* database = std::getenv("LORVANE_PRACTICE_DB");
  const char* shared = std::getenv("LORVANE_PRACTICE_SHARED");
  const char* own = std::getenv("LORVANE_PRACTICE_OWN");
  const char* go = std::getenv("LORVANE_PRACTICE_GO");
  const char* writer = std::getenv("LORVANE_PRACTICE_WRITER");
  if (!database || !shared || !own || !go || !writer) GTEST_SKIP() << "run by a test";
  // Both start together, the making of the database's tables included.
  ASSERT_TRUE(WaitFor([&] { return fs::exists(go); }, 120s));
  TPracticeStore store(database);
  ASSERT_EQ(store.SetAsideMessage(), "");
  const TFileIdentity sharedFile = IdentityOf(shared), ownFile = IdentityOf(own);
  for (int i = 0; i < WritesPerProcess; ++i) {
    const std::string name = std::string("w") + writer + "-" + std::to_string(i);
    TPracticeLoop loop{0, name, i, i + 1000, i % 50, 0, 0};
    ASSERT_TRUE(store.SaveLoop(sharedFile, shared, loop)) << store.LastError();
    TPracticeMarker marker{0, name, i};
    ASSERT_TRUE(store.SaveMarker(sharedFile, shared, marker)) << store.LastError();
    ASSERT_TRUE(store.SaveSection(ownFile, own, i, i + 1)) << store.LastError();
    // Read between the writes, as the window does when a file is chosen.
    ASSERT_EQ(store.Load(ownFile, own).SectionBeginMs, i) << store.LastError();
    if (i % 10 == 0) {
      loop.Name += " renamed";
      ASSERT_TRUE(store.SaveLoop(sharedFile, shared, loop)) << store.LastError();
    }
  }
}

TEST(PracticeStoreFaultsTest, TwoProcessesWritingAtOnceLoseNothingAndDamageNothing) {
  TTempDir dir;
  const std::string database = dir / "lorvane/practice.sqlite";
  const std::string shared = dir / "shared.wav", go = dir / "go";
  fs::copy_file(ToneFixture("practice-a.wav", 2), shared);
  std::vector<std::string> own;
  std::vector<TChildProcess> writers;
  for (int w = 0; w < 2; ++w) {
    own.push_back(dir / ("own" + std::to_string(w) + ".flac"));
    fs::copy_file(ToneFixture(w == 0 ? "practice-b.flac" : "practice-c.wav", 1 + w), own.back());
    TChildOptions options;
    options.Set = {"LORVANE_PRACTICE_DB=" + database, "LORVANE_PRACTICE_SHARED=" + shared,
                   "LORVANE_PRACTICE_OWN=" + own.back(), "LORVANE_PRACTICE_GO=" + go,
                   "LORVANE_PRACTICE_WRITER=" + std::to_string(w)};
    // Its report, if one is asked for, would overwrite the parent's.
    options.Unset = {"GTEST_OUTPUT"};
    options.Output = TChildStream::Pipe;
    options.Errors = TChildStream::Pipe;
    options.DieWithParent = true;
    writers.emplace_back(std::vector<std::string>{fs::read_symlink("/proc/self/exe").string(),
                                                  "--gtest_filter=PracticeStoreFaultsTest."
                                                  "DISABLED_WriterProcess",
                                                  "--gtest_also_run_disabled_tests"},
                         options);
    ASSERT_TRUE(writers.back().Started());
  }
  WriteFile(go, "");
  for (TChildProcess& writer : writers) {
    const std::optional<TChildExit> end = writer.Wait(240s);
    ASSERT_TRUE(end.has_value()) << "a writer did not end";
    EXPECT_EQ(end->CodeOr(), 0) << writer.Output() << writer.Errors();
    // It ran the writes, not skipped them.
    EXPECT_NE(writer.Output().find("[  PASSED  ] 1 test"), std::string::npos) << writer.Output();
    EXPECT_EQ(writer.Output().find("SKIPPED"), std::string::npos) << writer.Output();
  }

  EXPECT_EQ(Sql(database, "PRAGMA integrity_check"), "ok");
  TPracticeStore store(database);
  EXPECT_EQ(store.SetAsideMessage(), "");
  const TFilePractice practice = store.Load(IdentityOf(shared), shared);
  std::map<std::string, int> loops;
  for (const TPracticeLoop& loop : practice.Loops) ++loops[loop.Name];
  std::set<std::string> markers;
  for (const TPracticeMarker& marker : practice.Markers) markers.insert(marker.Name);
  EXPECT_EQ(practice.Loops.size(), 2u * WritesPerProcess);
  EXPECT_EQ(practice.Markers.size(), 2u * WritesPerProcess);
  for (int w = 0; w < 2; ++w) {
    for (int i = 0; i < WritesPerProcess; ++i) {
      const std::string name = "w" + std::to_string(w) + "-" + std::to_string(i);
      EXPECT_EQ(loops[i % 10 == 0 ? name + " renamed" : name], 1) << name;
      EXPECT_EQ(markers.count(name), 1u) << name;
    }
    const TFilePractice mine = store.Load(IdentityOf(own[w]), own[w]);
    EXPECT_EQ(mine.SectionBeginMs, WritesPerProcess - 1);
    EXPECT_EQ(mine.SectionEndMs, WritesPerProcess);
  }
}

TEST(PracticeStoreFaultsTest, AFullDiskRefusesTheChangeAndLosesNothingStored) {
  TTempDir dir;
  const std::string database = dir / "practice.sqlite";
  const std::string a = dir / "a.wav", b = dir / "b.flac";
  fs::copy_file(ToneFixture("practice-a.wav", 2), a);
  fs::copy_file(ToneFixture("practice-b.flac", 3), b);
  const TFileIdentity fileA = IdentityOf(a), fileB = IdentityOf(b);

  TFilePractice want;
  want.SectionBeginMs = 100;
  want.SectionEndMs = 900;
  want.Loops = {{0, "Loop 1", 100, 900, -20, 1, 5}};
  want.Markers = {{0, "Verse", 300}};
  auto store = std::make_unique<TPracticeStore>(database);
  ASSERT_TRUE(store->SaveSection(fileA, a, 100, 900)) << store->LastError();
  ASSERT_TRUE(store->SaveLoop(fileA, a, want.Loops[0])) << store->LastError();
  ASSERT_TRUE(store->SaveMarker(fileA, a, want.Markers[0])) << store->LastError();

  // Every kind of change, on a known and on a new file, is refused whole and said so.
  auto refusedWhole = [&](const char* what, const std::function<bool()>& change) {
    SCOPED_TRACE(what);
    EXPECT_FALSE(change());
    EXPECT_NE(store->LastError().find(database), std::string::npos) << store->LastError();
    EXPECT_NE(store->LastError().find("full"), std::string::npos) << store->LastError();
    EXPECT_EQ(store->Load(fileA, a), want) << store->LastError();
    EXPECT_EQ(store->Load(fileB, b), TFilePractice{}) << store->LastError();
  };
  TPracticeLoop newLoop{0, "Loop 2", 0, 50, 0, 0, 0};
  {
    TFileSizeLimit full(4096);
    refusedWhole("section", [&] { return store->SaveSection(fileA, a, 5, 6); });
    refusedWhole("new file", [&] { return store->SaveSection(fileB, b, 5, 6); });
    refusedWhole("new loop", [&] { return store->SaveLoop(fileB, b, newLoop); });
    EXPECT_EQ(newLoop.Id, 0) << "a loop not stored got an Id";
    TPracticeLoop renamed = want.Loops[0];
    renamed.Name = "Intro";
    refusedWhole("renamed loop", [&] { return store->SaveLoop(fileA, a, renamed); });
    refusedWhole("deleted loop", [&] { return store->DeleteLoop(fileA, want.Loops[0].Id); });
    refusedWhole("deleted marker", [&] { return store->DeleteMarker(fileA, want.Markers[0].Id); });
  }

  // With room again, the same store goes on.
  ASSERT_TRUE(store->SaveLoop(fileA, a, newLoop)) << store->LastError();
  want.Loops.push_back(newLoop);
  EXPECT_EQ(store->Load(fileA, a), want);
  {
    // The program closes while the disk is full: its last change is refused, and the
    // log it could not fold into the database is read at the next start.
    TFileSizeLimit full(4096);
    EXPECT_FALSE(store->SaveSection(fileA, a, 1, 2));
    store.reset();
  }
  EXPECT_EQ(Sql(database, "PRAGMA integrity_check"), "ok");
  TPracticeStore again(database);
  EXPECT_EQ(again.SetAsideMessage(), "");
  EXPECT_EQ(again.Load(fileA, a), want);
  ASSERT_TRUE(again.SaveSection(fileB, b, 7, 8)) << again.LastError();
  EXPECT_EQ(again.Load(fileB, b).SectionEndMs, 8);
}

TEST(PracticeStoreFaultsTest, ADamagedOrNewerStoreIsSetAsideWholeAndAFreshOneStarted) {
  TTempDir dir;
  fs::create_directory(dir / "lorvane");
  const std::string database = dir / "lorvane/practice.sqlite";
  const std::string a = dir / "a.wav";
  fs::copy_file(ToneFixture("practice-a.wav", 2), a);
  const TFileIdentity file = IdentityOf(a);

  // Each case leaves a store to be set aside at `database`; they follow each other in
  // one folder, so several are set aside within a second and none may replace another.
  struct TCase {
    const char* Name;
    const char* Kind;  // in the name it is kept under
    std::function<void()> Make;
  };
  const TCase cases[] = {
      {"not a database", "damaged",
       [&] {
         std::string text;
         for (int i = 0; i < 200; ++i) text += "These are not the pages of a database. ";
         WriteFile(database, text);
       }},
      {"damaged pages", "damaged",
       [&] {
         {
           TPracticeStore store(database);
           for (int i = 0; i < 300; ++i) {
             TPracticeLoop loop{0, "Loop " + std::to_string(i), i, i + 10, 0, 0, 0};
             ASSERT_TRUE(store.SaveLoop(file, a, loop)) << store.LastError();
           }
         }
         // The header stays whole; the pages of the tables are overwritten.
         std::string content = ReadFile(database);
         ASSERT_GT(content.size(), 3 * 4096u);
         for (size_t i = 4096; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
         WriteFile(database, content);
       }},
      {"newer version", "newer",
       [&] {
         EXPECT_EQ(Sql(database,
                       "CREATE TABLE tomorrow(x); INSERT INTO tomorrow VALUES(1);"
                       "PRAGMA user_version = 99;"),
                   "");
       }},
      {"newer version, its changes still in its log", "newer",
       [&] {
         // Copied while its writer still has them in the log, as a crash leaves them.
         for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(database + suffix);
         const std::string elsewhere = dir / "elsewhere.sqlite";
         sqlite3* db = nullptr;
         ASSERT_EQ(sqlite3_open(elsewhere.c_str(), &db), SQLITE_OK);
         ASSERT_EQ(sqlite3_exec(db,
                                "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                                "CREATE TABLE tomorrow(x); INSERT INTO tomorrow VALUES(2);"
                                "PRAGMA user_version = 98;",
                                nullptr, nullptr, nullptr),
                   SQLITE_OK);
         ASSERT_TRUE(fs::exists(elsewhere + "-wal"));
         fs::copy_file(elsewhere, database);
         fs::copy_file(elsewhere + "-wal", database + "-wal");
         sqlite3_close(db);
       }},
  };

  std::map<std::string, std::string> keptBefore;  // name -> content
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Make();
    std::map<std::string, std::string> original;
    for (const char* suffix : {"", "-wal"})
      if (fs::exists(database + suffix)) original[suffix] = ReadFile(database + suffix);

    TPracticeStore store(database);
    const std::string message = store.SetAsideMessage();
    EXPECT_NE(message.find(database + "." + c.Kind + "-"), std::string::npos) << message;
    EXPECT_NE(message.find(std::string(c.Kind) == "newer" ? "newer version" : "damaged"),
              std::string::npos)
        << message;
    // A fresh store, working.
    EXPECT_EQ(store.Load(file, a), TFilePractice{}) << store.LastError();
    EXPECT_TRUE(store.SaveSection(file, a, 1, 2)) << store.LastError();

    // Kept under its new name byte for byte, its log beside it; every store set aside
    // before is still there as it was.
    std::map<std::string, std::string> kept;
    for (const auto& entry : fs::directory_iterator(dir / "lorvane")) {
      const std::string name = entry.path().filename().string();
      if (name.find(".damaged-") != std::string::npos || name.find(".newer-") != std::string::npos)
        kept[name] = ReadFile(entry.path().string());
    }
    std::string asideName;
    for (const auto& [name, content] : kept) {
      if (keptBefore.count(name)) {
        EXPECT_EQ(keptBefore[name], content) << name << " changed";
      } else if (name.find("-wal") == std::string::npos && name.find("-shm") == std::string::npos) {
        EXPECT_TRUE(asideName.empty()) << "two set aside: " << asideName << ", " << name;
        asideName = name;
      }
    }
    ASSERT_FALSE(asideName.empty());
    EXPECT_NE(message.find(asideName), std::string::npos) << message;
    EXPECT_EQ(kept[asideName], original[""]);
    if (original.count("-wal")) {
      EXPECT_EQ(kept[asideName + "-wal"], original["-wal"]);
      // And SQLite still reads it there.
      EXPECT_EQ(Sql((dir.Path() / "lorvane" / asideName).string(), "SELECT x FROM tomorrow"), "2");
    }
    keptBefore = kept;
  }

  // The last fresh store opens again without a word, with what was stored in it.
  TPracticeStore store(database);
  EXPECT_EQ(store.SetAsideMessage(), "");
  EXPECT_EQ(store.Load(file, a).SectionEndMs, 2);
  EXPECT_EQ(Sql(database, "SELECT count(*) FROM sqlite_schema WHERE name = 'tomorrow'"), "0");
}
