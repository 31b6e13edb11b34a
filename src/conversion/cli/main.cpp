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
    // Only the options: the list of the window is none of the command line's business.
    settings = std::make_unique<TConfiguration>(TSettingsPart::spOptions);
    if (!settings->ReadProblem().empty())
      std::cerr << "lorvane-convert: " << settings->ReadProblem() << "\n";
  } catch (const std::exception& e) {
    std::cerr << "lorvane-convert: the settings cannot be read: " << e.what() << "\n";
    return ccUsage;
  }
  const TStopSignals signals;
  return RunConvertCommand(args, settings.get(), std::cout, std::cerr, isatty(STDERR_FILENO) == 1,
                           signals.Flag());
}
