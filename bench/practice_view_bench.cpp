// Choosing a file in the window when the practice store knows many files: the time from
// the focus moving to a row (as a click does) until that file's loops are in the loops
// list, given to the waveform, and the waveform has painted them. The targets: within
// 50 ms with 10 000 files of 10 loops each known, in a store under 20 MB.
//
//   practice_view_bench [files] [choices]     (default 10000 and 400; needs ffmpeg)
//
// The store is filled once and kept for the next run (under the bench folder); remove
// the folder to fill it again.
#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "MadeUpPractice.h"
#include "app/ApplicationWindows.h"
#include "app/MainForm.h"
#include "playback/ui/WaveformView.h"
#include "practice/PracticeStore.h"
#include "util/ui/Application.h"

namespace fs = std::filesystem;

namespace {

constexpr int kLoopsPerFile = 10;
constexpr int kRealFiles = 4;

// The loops each file has; `owner` names them, so the list shows whose they are.
bool StoreLoops(TPracticeStore& store, const TFileIdentity& file, const std::string& path,
                const std::string& owner) {
  bool stored = store.SaveSection(file, path, 20000, 28000);
  for (int l = 0; l < kLoopsPerFile && stored; ++l) {
    TPracticeLoop loop{0,
                       owner + " loop " + std::to_string(l + 1),
                       9000 * l,
                       9000 * l + 4321,
                       -5 * (l % 6),
                       l % 3 - 1,
                       0};
    stored = store.SaveLoop(file, path, loop);
  }
  return stored;
}

double FolderMiB(const fs::path& database) {
  double total = 0;
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::error_code error;
    const auto size = fs::file_size(database.string() + suffix, error);
    if (!error) total += static_cast<double>(size) / (1024.0 * 1024.0);
  }
  return total;
}

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(p * static_cast<double>(values.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  const int files = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int choices = argc > 2 ? std::atoi(argv[2]) : 400;
  const fs::path root = BenchFolder("practice-view-" + std::to_string(files));
  setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  TApplication app(argc, argv);

  // A few real files the window lists, of different lengths so each is its own.
  const fs::path music = root / "music";
  fs::create_directories(music);
  std::vector<std::string> names;
  try {
    for (int i = 0; i < kRealFiles; ++i) {
      names.push_back((music / ("song" + std::to_string(i) + ".wav")).string());
      MakeWithFfmpeg(names.back(), MusicLikeSignal(90 + 7 * i));
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }

  // Filled the way the window fills it: one change at a time, each stored at once.
  const fs::path database = TPracticeStore::DefaultPath();
  const fs::path filled = root / "filled";
  if (!fs::exists(filled)) {
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(database.string() + suffix);
    TPracticeStore store(database.string());
    if (!store.SetAsideMessage().empty()) {
      std::fprintf(stderr, "%s\n", store.SetAsideMessage().c_str());
      return 1;
    }
    for (int n = 0; n < files; ++n) {
      // The listed files are among the others, not at the start of the store.
      if (n % (files / kRealFiles + 1) == files / (2 * kRealFiles)) {
        const size_t real = static_cast<size_t>(n / (files / kRealFiles + 1));
        const std::optional<TFileIdentity> file = TPracticeStore::Identify(names[real]);
        if (!file || !StoreLoops(store, *file, names[real], "song" + std::to_string(real))) {
          std::fprintf(stderr, "%s: %s\n", names[real].c_str(), store.LastError().c_str());
          return 1;
        }
      }
      if (!StoreLoops(store, MadeUpIdentity(n), MadeUpPath(music, n), "file" + std::to_string(n))) {
        std::fprintf(stderr, "file %d: %s\n", n, store.LastError().c_str());
        return 1;
      }
    }
    std::ofstream{filled};
  }
  const double storeMiB = FolderMiB(database);

  fs::create_directories(root / "config/lorvane");
  {
    std::ofstream ini(root / "config/lorvane/options.ini", std::ios::binary | std::ios::trunc);
    ini << "[Files]\r\nCount=" << kRealFiles << "\r\n";
    for (int i = 0; i < kRealFiles; ++i) ini << "Item" << i << "=" << names[size_t(i)] << "\r\n";
  }

  std::vector<double> times;
  {
    TApplicationWindows windows;
    TMainForm& form = windows.MainForm();
    form.resize(1000, 700);
    form.show();
    QApplication::processEvents();
    auto* list = form.findChild<QTreeView*>("lvSourceFile");
    auto* loops = form.findChild<QTreeWidget*>("lvLoops");
    auto* waveform = form.findChild<TWaveformView*>();
    if (!list || !loops || !waveform) {
      std::fprintf(stderr, "the window lacks its list, loops list or waveform\n");
      return 1;
    }
    const QString lastLoop = QString::number(kLoopsPerFile);
    // Whether the file of `row` is shown with its own loops, drawn or not yet.
    auto shown = [&](int row) {
      const QString owner = "song" + QString::number(row) + " loop ";
      return loops->topLevelItemCount() >= kLoopsPerFile &&
             loops->topLevelItem(0)->text(0) == owner + "1" &&
             waveform->Loops().size() == size_t(kLoopsPerFile) &&
             waveform->Loops().back().Name == owner + lastLoop;
    };
    // Each file chosen once first, until its waveform is computed: what is timed is the
    // choice of a file already seen in this run, as when going back and forth.
    for (int row = 0; row < kRealFiles; ++row) {
      list->setFocus();
      list->setCurrentIndex(list->model()->index(row, 0));
      QElapsedTimer wait;
      wait.start();
      while (!(shown(row) && waveform->Duration() > 0) && wait.elapsed() < 120000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
      if (!shown(row)) {
        std::fprintf(stderr, "%s was not shown with its loops\n", names[size_t(row)].c_str());
        return 1;
      }
    }
    QElapsedTimer timer;
    for (int i = 0; i < choices; ++i) {
      const int row = (i + 1) % kRealFiles;
      QApplication::processEvents();
      timer.start();
      list->setCurrentIndex(list->model()->index(row, 0));
      while (!shown(row)) {
        if (timer.elapsed() > 30000) {
          std::fprintf(stderr, "row %d was not shown with its loops\n", row);
          return 1;
        }
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
      }
      waveform->repaint();
      times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    // Nothing is stored back: the bench's list stays for the next run.
    form.hide();
  }

  std::printf("files known to the store: %d, %d loops each\n", files, kLoopsPerFile);
  std::printf("store size:               %.1f MiB (target: under 20 MB)\n", storeMiB);
  std::printf("choices timed:            %zu\n", times.size());
  std::printf(
      "choose, list and draw:    median %.2f ms, 90%% %.2f ms, largest %.2f ms "
      "(target: within 50 ms)\n",
      Percentile(times, 0.5), Percentile(times, 0.9), Percentile(times, 1.0));
  std::printf("peak memory:              %.1f MiB\n", PeakMemoryMiB());
  return 0;
}
