// How a long stored list comes back at start: how soon the window has its rows, how long
// the lengths take to come in, and the memory the process keeps (the target: under
// 100 MB for 80 000 rows).
//
//   restore_list_bench [rows]     (default 80000; needs the ffmpeg command)
#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "app/ApplicationWindows.h"
#include "app/MainForm.h"
#include "filelist/ui/FileListController.h"
#include "util/ui/Application.h"

namespace fs = std::filesystem;

namespace {

// The resident memory now, in MiB, as the system counts it.
double ResidentMiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  const int rows = argc > 1 ? std::atoi(argv[1]) : 80000;
  const fs::path root = BenchFolder("restore-list");
  setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  TApplication app(argc, argv);

  // A thousand short files, half MP3 and half WAV, each listed over and over.
  const fs::path music = root / "music";
  fs::create_directories(music);
  std::vector<std::string> names;
  try {
    MakeWithFfmpeg((root / "source.mp3").string(), [] {
      std::vector<std::string> args = MusicLikeSignal(3);
      args.insert(args.end(), {"-c:a", "libmp3lame", "-b:a", "128k"});
      return args;
    }());
    MakeWithFfmpeg((root / "source.wav").string(), MusicLikeSignal(3));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  for (int i = 0; i < 1000; ++i) {
    const char* ext = i % 2 ? ".wav" : ".mp3";
    const fs::path name = music / ("file" + std::to_string(i) + ext);
    if (!fs::exists(name)) fs::copy_file(root / (std::string("source") + ext), name);
    names.push_back(name.string());
  }
  fs::create_directories(root / "config/lorvane");
  {
    std::ofstream ini(root / "config/lorvane/options.ini", std::ios::binary | std::ios::trunc);
    ini << "[Files]\r\nCount=" << rows << "\r\n";
    for (int i = 0; i < rows; ++i)
      ini << "Item" << i << "=" << names[static_cast<size_t>(i) % names.size()] << "\r\n";
  }

  const double before = ResidentMiB();
  QElapsedTimer timer;
  timer.start();
  double shownSeconds = 0;
  double measuredSeconds = 0;
  double afterMiB = 0;
  long listed = 0;
  {
    TApplicationWindows windows;
    TMainForm& form = windows.MainForm();
    form.show();
    QApplication::processEvents();
    shownSeconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    listed = form.SourceList().Count();
    const double shownMiB = ResidentMiB();
    while (form.FileList().IsMeasuring())
      QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    measuredSeconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    afterMiB = ResidentMiB();
    std::printf("memory at the window:   %.1f MiB\n", shownMiB);
    // Nothing is stored back: the bench's list stays for the next run.
    form.hide();
  }

  std::printf("rows:                   %ld of %d\n", listed, rows);
  std::printf("window with its rows:   %.2f s\n", shownSeconds);
  std::printf("every length measured:  %.2f s (%.0f rows/s)\n", measuredSeconds,
              measuredSeconds > 0 ? static_cast<double>(listed) / measuredSeconds : 0.0);
  std::printf("memory before:          %.1f MiB\n", before);
  std::printf("memory once measured:   %.1f MiB\n", afterMiB);
  std::printf("peak memory:            %.1f MiB\n", PeakMemoryMiB());
  return listed == rows ? 0 : 1;
}
