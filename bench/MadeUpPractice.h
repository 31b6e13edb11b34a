// Files the practice benchmarks fill a store with, which no one has: identities as unique
// as real ones, and paths of usual length inside the benchmark's own folder, kept as the
// hints a store keeps. Any thread.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

#include "practice/PracticeStore.h"

inline TFileIdentity MadeUpIdentity(int n) {
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx",
                static_cast<unsigned long long>(n) * 0x9e3779b97f4a7c15ULL);
  return {4'000'000 + n * 977LL, hash};
}

inline std::string MadeUpPath(const std::filesystem::path& folder, int n) {
  return (folder / ("Band " + std::to_string(n / 12)) / ("Album " + std::to_string(n / 12)) /
          (std::to_string(n % 12 + 1) + " - A Song With A Title Of Usual Length.flac"))
      .string();
}
