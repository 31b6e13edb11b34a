// lorvane-convert: converts audio files from the command line.
#include <unistd.h>

#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "conversion/cli/ConvertCommand.h"
#include "conversion/cli/StopSignals.h"
#include "settings/Configuration.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::unique_ptr<TConfiguration> settings;
  try {
    settings = std::make_unique<TConfiguration>();
  } catch (const std::exception& e) {
    std::cerr << "lorvane-convert: the settings cannot be read: " << e.what() << "\n";
    return ccUsage;
  }
  const TStopSignals signals;
  return RunConvertCommand(args, settings.get(), std::cout, std::cerr, isatty(STDERR_FILENO) == 1,
                           signals.Flag());
}
