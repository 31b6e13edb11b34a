// The practice store when it knows many files: how long choosing a file takes to get its
// practice back (knowing the file by its content, then loading its section, loops and
// markers), and how large the database grows. The targets: a file's practice within
// 50 ms (together with the drawing the window does, not measured here) with 10 000 files
// of 10 loops each known, in a database under 20 MB.
//
//   practice_store_bench [files] [loops per file]     (default 10000 and 10)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "MadeUpPractice.h"
#include "practice/PracticeStore.h"

namespace fs = std::filesystem;
using TClock = std::chrono::steady_clock;

namespace {

double MsSince(TClock::time_point start) {
  return std::chrono::duration<double, std::milli>(TClock::now() - start).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

double Largest(const std::vector<double>& values) {
  return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

double FileMiB(const fs::path& path) {
  std::error_code error;
  const auto size = fs::file_size(path, error);
  return error ? 0 : static_cast<double>(size) / (1024.0 * 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
  const int files = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int loopsPerFile = argc > 2 ? std::atoi(argv[2]) : 10;
  const fs::path root = BenchFolder("practice-store");
  const fs::path database = root / "practice.sqlite";
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(database.string() + suffix);

  // Filled the way the window fills it: one change at a time, each stored at once.
  const auto fillStart = TClock::now();
  int changes = 0;
  {
    TPracticeStore store(database.string());
    if (!store.SetAsideMessage().empty()) {
      std::fprintf(stderr, "%s\n", store.SetAsideMessage().c_str());
      return 1;
    }
    for (int n = 0; n < files; ++n) {
      const TFileIdentity file = MadeUpIdentity(n);
      const std::string path = MadeUpPath(root / "music", n);
      bool stored = store.SaveSection(file, path, 1000 * n % 600000, 1000 * n % 600000 + 8000);
      for (int l = 0; l < loopsPerFile; ++l) {
        TPracticeLoop loop{0,
                           "Loop " + std::to_string(l + 1),
                           10000 * l,
                           10000 * l + 4321,
                           -5 * (l % 6),
                           l % 3 - 1,
                           0};
        stored = stored && store.SaveLoop(file, path, loop);
      }
      for (int m = 0; m < 3; ++m) {
        TPracticeMarker marker{0, "Verse " + std::to_string(m + 1), 30000 * m};
        stored = stored && store.SaveMarker(file, path, marker);
      }
      if (!stored) {
        std::fprintf(stderr, "file %d: %s\n", n, store.LastError().c_str());
        return 1;
      }
      changes += 1 + loopsPerFile + 3;
    }
  }
  const double fillSeconds = MsSince(fillStart) / 1000;
  double databaseMiB = 0;
  for (const char* suffix : {"", "-wal", "-shm"})
    databaseMiB += FileMiB(database.string() + suffix);

  // The next start: opening checks the whole database once.
  const auto openStart = TClock::now();
  TPracticeStore store(database.string());
  const double openMs = MsSince(openStart);

  // Files chosen at random, as a user goes through a long list.
  std::mt19937 random(21);
  std::uniform_int_distribution<int> anyFile(0, files - 1);
  std::vector<double> loads;
  size_t loopsSeen = 0;
  for (int i = 0; i < 1000; ++i) {
    const int n = anyFile(random);
    const auto start = TClock::now();
    const TFilePractice practice = store.Load(MadeUpIdentity(n), MadeUpPath(root / "music", n));
    loads.push_back(MsSince(start));
    loopsSeen += practice.Loops.size();
  }
  if (loopsSeen != static_cast<size_t>(1000 * loopsPerFile)) {
    std::fprintf(stderr, "loaded %zu loops, not %d: %s\n", loopsSeen, 1000 * loopsPerFile,
                 store.LastError().c_str());
    return 1;
  }

  // Knowing a real file by its content: a 64 MB file, read in three blocks (from the
  // page cache here; a cold disk adds its seeks).
  const fs::path audio = root / "long.flac";
  if (!fs::exists(audio) || fs::file_size(audio) != (64u << 20)) {
    std::ofstream out(audio, std::ios::binary | std::ios::trunc);
    std::mt19937_64 bytes(5);
    std::vector<uint64_t> block(1 << 17);
    for (int b = 0; b < 64; ++b) {
      for (uint64_t& word : block) word = bytes();
      out.write(reinterpret_cast<const char*>(block.data()),
                static_cast<std::streamsize>(block.size() * sizeof(uint64_t)));
    }
  }
  std::vector<double> chooses;
  for (int i = 0; i < 200; ++i) {
    const auto start = TClock::now();
    const std::optional<TFileIdentity> identity = TPracticeStore::Identify(audio.string());
    if (!identity) {
      std::fprintf(stderr, "%s could not be read\n", audio.c_str());
      return 1;
    }
    store.Load(*identity, audio.string());
    chooses.push_back(MsSince(start));
  }

  std::printf("practice store: %d files x %d loops and 3 markers (%s)\n", files, loopsPerFile,
              database.c_str());
  std::printf("  filling, one change at a time:  %.1f s (%.0f changes/s)\n", fillSeconds,
              changes / fillSeconds);
  std::printf("  database size:                  %.1f MB   (target < 20 MB)  %s\n", databaseMiB,
              databaseMiB < 20 ? "ok" : "OVER");
  std::printf("  opening it (with its check):    %.1f ms\n", openMs);
  std::printf(
      "  Load of one file, median:       %.3f ms  (target < 50 ms)  %s  (largest %.3f ms)\n",
      Median(loads), Median(loads) < 50 ? "ok" : "OVER", Largest(loads));
  std::printf("  Identify (64 MB file) and Load: %.3f ms median (largest %.3f ms)\n",
              Median(chooses), Largest(chooses));
  std::printf("  peak memory:                    %.1f MiB\n", PeakMemoryMiB());
  return 0;
}
