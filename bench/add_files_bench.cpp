// How fast a folder of 1000 audio files of mixed types comes into the list, how long the
// full list takes to redraw, and the process's peak memory.
//
//   add_files_bench [files]     (default 1000; needs the ffmpeg command)
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTreeWidget>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/ApplicationWindows.h"
#include "app/MainForm.h"
#include "util/ui/Application.h"

extern char** environ;
namespace fs = std::filesystem;

namespace {

bool Run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A few 3-second sources, one per type, made by ffmpeg.
std::vector<fs::path> MakeSources(const fs::path& dir) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> types = {
      {"wav", {}},
      {"mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}},
      {"ogg", {"-c:a", "libvorbis"}},
      {"flac", {}},
      {"m4a", {"-c:a", "aac"}},
      {"aiff", {}},
      {"wv", {}},
      {"mp2", {}}};
  std::vector<fs::path> sources;
  for (const auto& [ext, codec] : types) {
    const fs::path out = dir / ("source." + ext);
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-y",
                                     "-v",     "error",    "-f",
                                     "lavfi",  "-i",       "sine=frequency=440:duration=3",
                                     "-ac",    "2",        "-ar",
                                     "44100"};
    argv.insert(argv.end(), codec.begin(), codec.end());
    argv.push_back(out.string());
    if (Run(argv))
      sources.push_back(out);
    else
      std::fprintf(stderr, "ffmpeg could not make a .%s file; left out\n", ext.c_str());
  }
  return sources;
}

long PeakMemoryKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
  TApplication app(argc, argv);

  std::string pattern = (fs::temp_directory_path() / "lorvane-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  const fs::path root = pattern;
  const std::vector<fs::path> sources = MakeSources(root);
  if (sources.empty()) {
    std::fprintf(stderr, "no source files; is ffmpeg installed?\n");
    fs::remove_all(root);
    return 1;
  }
  // 1000 files in ten folders, two of them one level deeper.
  const fs::path tree = root / "tree";
  for (int i = 0; i < count; ++i) {
    fs::path folder = tree / ("folder" + std::to_string(i % 10));
    if (i % 10 >= 8) folder /= "deeper";
    fs::create_directories(folder);
    const fs::path& source = sources[static_cast<size_t>(i) % sources.size()];
    fs::copy_file(source, folder / ("file" + std::to_string(i) + source.extension().string()));
  }

  long added = 0;
  double addSeconds = 0;
  double redrawMs = 0;
  {
    TApplicationWindows windows;
    TMainForm& form = windows.MainForm();
    form.show();
    auto* list = form.findChild<QTreeWidget*>("lvSourceFile");
    QElapsedTimer timer;
    timer.start();
    form.ScanFolder(QString::fromStdString(tree.string()));
    addSeconds = timer.nsecsElapsed() / 1e9;
    added = list->topLevelItemCount();
    QApplication::processEvents();
    timer.restart();
    list->viewport()->repaint();
    redrawMs = timer.nsecsElapsed() / 1e6;
  }
  fs::remove_all(root);

  std::printf("files added:    %ld of %d (%zu types)\n", added, count, sources.size());
  std::printf("add time:       %.2f s\n", addSeconds);
  std::printf("files/second:   %.0f\n", addSeconds > 0 ? added / addSeconds : 0.0);
  std::printf("list redraw:    %.2f ms\n", redrawMs);
  std::printf("peak memory:    %ld KiB\n", PeakMemoryKiB());
  return added == count ? 0 : 1;
}
