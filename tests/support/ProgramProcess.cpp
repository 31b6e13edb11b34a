/*
 * Finds the lorvane executable beside the running test and starts it with its own settings and
 * data folders, inheriting standard streams.
 */
#include "support/ProgramProcess.h"

namespace fs = std::filesystem;

fs::path ProgramBesideTest() {
  // /proc/self/exe resolves to the test binary itself, which ties this to Linux.
  return fs::read_symlink("/proc/self/exe").parent_path() / "lorvane";
}

TChildProcess StartProgram(const fs::path& configHome, int blockedSignal) {
  TChildOptions options;
  options.Set = {"QT_QPA_PLATFORM=offscreen", "SDL_AUDIODRIVER=dummy",
                 "XDG_CONFIG_HOME=" + configHome.string(),
                 "XDG_DATA_HOME=" + (configHome / "data").string()};
  options.Input = options.Output = options.Errors = TChildStream::Inherit;
  if (blockedSignal != 0) options.BlockedSignals = {blockedSignal};
  return TChildProcess({ProgramBesideTest().string()}, options);
}
