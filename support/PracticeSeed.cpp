// Stores a file's practice the way the window would, so a picture of the window can show
// saved loops and markers without driving it key by key. The store is the user's default
// one (under $XDG_DATA_HOME): run it with a data folder of its own.
//
//   practice_seed FILE [section BEGIN END] [loop NAME BEGIN END TEMPO PITCH CENTS]...
//                      [marker NAME MS]...
//
// Times in milliseconds. Exits non-zero, saying why, when anything was not stored.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "practice/PracticeStore.h"

namespace {

// A whole number, or none when the argument is not one.
std::optional<int32_t> Number(const char* text) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0') return std::nullopt;
  return static_cast<int32_t>(value);
}

int Usage() {
  std::fprintf(stderr,
               "usage: practice_seed FILE [section BEGIN END] "
               "[loop NAME BEGIN END TEMPO PITCH CENTS]... [marker NAME MS]...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string path = argv[1];
  const std::optional<TFileIdentity> file = TPracticeStore::Identify(path);
  if (!file) {
    std::fprintf(stderr, "practice_seed: cannot read %s\n", path.c_str());
    return 1;
  }
  TPracticeStore store(TPracticeStore::DefaultPath());
  if (!store.SetAsideMessage().empty()) {
    std::fprintf(stderr, "practice_seed: %s\n", store.SetAsideMessage().c_str());
    return 1;
  }
  const std::vector<std::string> args(argv + 2, argv + argc);
  // The numbers of the command at `at`, `count` of them from `first` on.
  auto numbers = [&](size_t at, size_t first, size_t count) {
    std::vector<int32_t> values;
    for (size_t i = at + first; i < at + first + count; ++i) {
      const std::optional<int32_t> value = i < args.size() ? Number(args[i].c_str()) : std::nullopt;
      if (!value) return std::vector<int32_t>{};
      values.push_back(*value);
    }
    return values;
  };
  for (size_t at = 0; at < args.size();) {
    bool stored = false;
    if (args[at] == "section") {
      const std::vector<int32_t> n = numbers(at, 1, 2);
      if (n.empty()) return Usage();
      stored = store.SaveSection(*file, path, n[0], n[1]);
      at += 3;
    } else if (args[at] == "loop" && at + 1 < args.size()) {
      const std::vector<int32_t> n = numbers(at, 2, 5);
      if (n.empty()) return Usage();
      TPracticeLoop loop{0, args[at + 1], n[0], n[1], n[2], n[3], n[4]};
      stored = store.SaveLoop(*file, path, loop);
      at += 7;
    } else if (args[at] == "marker" && at + 1 < args.size()) {
      const std::vector<int32_t> n = numbers(at, 2, 1);
      if (n.empty()) return Usage();
      TPracticeMarker marker{0, args[at + 1], n[0]};
      stored = store.SaveMarker(*file, path, marker);
      at += 3;
    } else {
      return Usage();
    }
    if (!stored) {
      std::fprintf(stderr, "practice_seed: %s\n", store.LastError().c_str());
      return 1;
    }
  }
  return 0;
}
