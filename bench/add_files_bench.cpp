// How fast a folder of 1000 audio files of mixed types comes into the list, how long the
// full list takes to redraw, and the process's peak memory.
//
//   add_files_bench [files]     (default 1000; needs the ffmpeg command)
#include <QApplication>
#include <QElapsedTimer>
#include <QTreeView>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "app/ApplicationWindows.h"
#include "app/MainForm.h"
#include "filelist/ui/FileListController.h"
#include "util/ui/Application.h"

namespace fs = std::filesystem;

namespace {

// One 3-second source per type, made by ffmpeg once and kept between runs.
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
    std::vector<std::string> args = MusicLikeSignal(3);
    args.insert(args.end(), codec.begin(), codec.end());
    try {
      MakeWithFfmpeg(out.string(), args);
      sources.push_back(out);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s; .%s left out\n", e.what(), ext.c_str());
    }
  }
  return sources;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
  TApplication app(argc, argv);

  const fs::path root = BenchFolder("add-files");
  // The window's practice database is the benchmark's, never the user's.
  setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  const std::vector<fs::path> sources = MakeSources(root);
  if (sources.empty()) {
    std::fprintf(stderr, "no source files; is ffmpeg installed?\n");
    return 1;
  }
  // The files spread over ten folders, two of them one level deeper.
  const fs::path tree = root / "tree";
  fs::remove_all(tree);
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
    auto* list = form.findChild<QTreeView*>("lvSourceFile");
    QElapsedTimer timer;
    timer.start();
    form.FileList().ScanFolder(QString::fromStdString(tree.string()));
    addSeconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    added = form.SourceList().Count();
    QApplication::processEvents();
    timer.restart();
    list->viewport()->repaint();
    redrawMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
  }
  fs::remove_all(tree);

  std::printf("files added:   %ld of %d (%zu types)\n", added, count, sources.size());
  std::printf("add time:      %.2f s\n", addSeconds);
  std::printf("files/second:  %.0f\n",
              addSeconds > 0 ? static_cast<double>(added) / addSeconds : 0.0);
  std::printf("list redraw:   %.2f ms\n", redrawMs);
  std::printf("peak memory:   %.1f MiB\n", PeakMemoryMiB());
  return added == count ? 0 : 1;
}
