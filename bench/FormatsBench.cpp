/*
 * Times lorvane-convert over a whole corpus once per output format in each round, and prints each
 * format's median time beside MP3's, its CPU time and its peak memory. Runs go through RunTimed
 * with an empty settings folder, and results are kept per format so that Median can combine the
 * rounds. The exit code is 0 only when every run exited 0.
 */
#include "FormatsBench.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "BenchSupport.h"

namespace {

namespace fs = std::filesystem;

std::string ProgramBeside(const std::string& name) {
  // Reads the running program's path from /proc/self/exe, so lorvane-convert must sit in the same
  // folder as this benchmark.
  return (fs::read_symlink("/proc/self/exe").parent_path() / name).string();
}

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
      files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  // Averages the middle two when the count is even: {3, 1, 2, 4} gives 2.5, and no values give 0.
  return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int FormatsBench(const std::string& corpus, int rounds) {
  const std::string input = corpus + "/input";
  if (!fs::is_directory(input)) {
    std::fprintf(stderr, "No corpus in %s: make it with bench/make-corpus.sh (CORPUS=%s).\n",
                 corpus.c_str(), corpus.c_str());
    return 2;
  }
  const std::vector<std::string> sources = FilesIn(input);
  const std::string dir = BenchFolder("conversion-formats");
  // Our runs read no one's settings: the stock defaults hold, each format at its default
  // quality.
  fs::create_directories(dir + "/config");
  setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const std::vector<std::string> formats = {"mp3", "flac", "wav", "opus", "ogg"};

  std::printf(
      "Real-music corpus: %zu files in %s, %d cores, %d rounds, tempo +20 %%, pitch -2,"
      " one file per core\n",
      sources.size(), input.c_str(), cores, rounds);
  std::fflush(stdout);
  std::vector<std::vector<TRunResult>> runs(formats.size());
  for (int round = 0; round < rounds; ++round) {
    // Reversed every other round, so a steady drift of the machine's pace favours none.
    std::vector<size_t> order(formats.size());
    // Round 0 runs formats 0..4, round 1 runs 4..0, and so on.
    for (size_t i = 0; i < order.size(); ++i) order[i] = round % 2 ? order.size() - 1 - i : i;
    std::printf("round %d:", round + 1);
    for (const size_t f : order) {
      const std::string out = dir + "/out-" + formats[f];
      // Each run starts in an empty output folder, so no earlier output remains beside its own.
      fs::remove_all(out);
      fs::create_directories(out);
      std::vector<std::string> args = {ProgramBeside("lorvane-convert"),
                                       "--tempo",
                                       "20",
                                       "--pitch",
                                       "-2",
                                       "--format",
                                       formats[f],
                                       "--output-dir",
                                       out};
      args.insert(args.end(), sources.begin(), sources.end());
      // Results are kept by format index, not by run order, so reversed rounds land in the same
      // list.
      runs[f].push_back(RunTimed(args));
      const TRunResult& r = runs[f].back();
      std::printf("  %s %.1f s%s", formats[f].c_str(), r.Seconds, r.ExitStatus ? " FAILED" : "");
      std::fflush(stdout);
    }
    std::printf("\n");
  }

  const auto median = [&](size_t f, auto value) {
    std::vector<double> values;
    for (const TRunResult& r : runs[f]) values.push_back(value(r));
    return Median(values);
  };
  // Format 0 is MP3, so MP3/format above 1 means that format was faster: 60 s against 30 s prints
  // 2.00.
  const double mp3 = median(0, [](const TRunResult& r) { return r.Seconds; });
  bool ok = true;
  std::printf("Medians of %d rounds:\n", rounds);
  for (size_t f = 0; f < formats.size(); ++f) {
    const double seconds = median(f, [](const TRunResult& r) { return r.Seconds; });
    double peak = 0;
    // Peak memory is the largest over the rounds, not a median; any nonzero status, -1 included,
    // makes the result 1.
    for (const TRunResult& r : runs[f]) {
      peak = std::max(peak, r.PeakMiB);
      ok = ok && r.ExitStatus == 0;
    }
    std::printf(
        "%-5s %7.1f s  (CPU %.1f s)  MP3/%s %.2f%s  peak %.1f MiB (target under %d)\n",
        formats[f].c_str(), seconds, median(f, [](const TRunResult& r) { return r.CpuSeconds; }),
        formats[f].c_str(), mp3 / seconds,
        formats[f] == "flac" || formats[f] == "wav" || formats[f] == "opus" ? " (target at least 2)"
                                                                            : "",
        peak, 60 + 40 * cores);
  }
  return ok ? 0 : 1;
}
