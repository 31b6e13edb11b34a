#include "conversion/cli/ConvertCommand.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <ostream>
#include <system_error>

#include "conversion/ConversionRun.h"
#include "conversion/FileConverter.h"
#include "conversion/FileNaming.h"
#include "conversion/FindEncoder.h"
#include "settings/Configuration.h"
#include "util/TimeText.h"

#ifndef LORVANE_VERSION
#define LORVANE_VERSION "1.1"
#endif

namespace fs = std::filesystem;

namespace {

constexpr const char* ProgramName = "lorvane-convert";

constexpr const char* UsageText =
    "Usage: lorvane-convert [OPTION]... FILE...\n"
    "Changes the tempo and pitch of audio files and saves them as MP3 files.\n"
    "\n"
    "  --tempo PERCENT     tempo change, -50 to 50 (default 0)\n"
    "  --pitch SEMITONES   pitch change, -10 to 10 (default 0)\n"
    "  --bitrate KBPS      constant bitrate: 32 40 48 56 64 80 96 112 128 144 160 192 224\n"
    "                      256 320 (default: the program's setting)\n"
    "  --pattern PATTERN   output name: %f source name, %t tempo, %d date\n"
    "                      (default: the program's setting)\n"
    "  --output-dir DIR    write every output into DIR, made when missing\n"
    "                      (default: beside each source)\n"
    "  --no-tags           do not copy the sources' tags\n"
    "  --quality QUALITY   how tempo and pitch are changed: standard (fast) or high\n"
    "                      (slower, sounds best) (default: the program's setting)\n"
    "  --help              show this text\n"
    "  --version           show the version\n"
    "  --                  end of options: every later argument is a file\n"
    "\n"
    "Existing files are never overwritten: a number in parentheses is added instead.\n"
    "Prints the full path of each output written, one a line.\n"
    "Exit status: 0 when every file was converted, 1 when some failed, 2 for bad\n"
    "arguments.\n";

class EUsage : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

int32_t IntegerArgument(const std::string& option, const std::string& text, int32_t low,
                        int32_t high) {
  int64_t value = 0;
  try {
    value = StrToInt(text);
  } catch (const EConvertError&) {
    throw EUsage(option + " needs a whole number, not '" + text + "'");
  }
  if (value < low || value > high)
    throw EUsage(option + " must lie between " + std::to_string(low) + " and " +
                 std::to_string(high) + ", not " + text);
  return static_cast<int32_t>(value);
}

struct TCommand {
  std::optional<int32_t> Tempo, Pitch, BitRate;
  std::optional<std::string> Pattern, OutputDir, Quality;
  bool NoTags = false, Help = false, Version = false;
  std::vector<std::string> Files;
};

TCommand ParseArguments(const std::vector<std::string>& args) {
  TCommand c;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg == "-" || !arg.starts_with("-")) {
      c.Files.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::string name = arg;
    std::optional<std::string> inlineValue;
    if (const size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
      name = arg.substr(0, eq);
      inlineValue = arg.substr(eq + 1);
    }
    const auto value = [&]() -> std::string {
      if (inlineValue) return *inlineValue;
      if (i + 1 >= args.size()) throw EUsage(name + " needs a value");
      return args[++i];
    };
    const auto flag = [&] {
      if (inlineValue) throw EUsage(name + " takes no value");
    };
    if (name == "--tempo") {
      c.Tempo = IntegerArgument(name, value(), -50, 50);
    } else if (name == "--pitch") {
      c.Pitch = IntegerArgument(name, value(), -10, 10);
    } else if (name == "--bitrate") {
      const std::string text = value();
      const int32_t kbps = IntegerArgument(name, text, 0, 1000000);
      if (std::find(BitRates.begin(), BitRates.end(), kbps) == BitRates.end())
        throw EUsage(
            "--bitrate must be one of 32 40 48 56 64 80 96 112 128 144 160 192 224 "
            "256 320, not " +
            text);
      c.BitRate = kbps;
    } else if (name == "--pattern") {
      const std::string pattern = value();
      if (pattern.find_first_of(InvalidNameChars) != std::string::npos)
        throw EUsage(std::string("--pattern may not contain any of ") + InvalidNameChars);
      c.Pattern = pattern;
    } else if (name == "--output-dir") {
      const std::string dir = value();
      if (dir.empty()) throw EUsage("--output-dir needs a folder");
      c.OutputDir = dir;
    } else if (name == "--quality") {
      const std::string quality = value();
      if (quality != QualityStandard && quality != QualityHigh)
        throw EUsage("--quality must be standard or high, not '" + quality + "'");
      c.Quality = quality;
    } else if (name == "--no-tags") {
      flag();
      c.NoTags = true;
    } else if (name == "--help") {
      flag();
      c.Help = true;
    } else if (name == "--version") {
      flag();
      c.Version = true;
    } else {
      throw EUsage("unknown option " + name);
    }
  }
  return c;
}

// Shows how far the current file has come on a terminal line of its own.
class TTerminalProgress : public TConversionProgress {
 public:
  explicit TTerminalProgress(std::ostream& err) : FErr(err) {}
  void StartFile(const std::string& fileName, int64_t fileBytes) override {
    FName = fileName;
    FBytes = fileBytes;
    FDone = 0;
    FShown = -1;
    Show();
  }
  void AddProgress(int64_t bytes) override {
    FDone += bytes;
    Show();
  }
  // Ends the line of the file.
  void EndFile() {
    if (FShown >= 0) FErr << "\n" << std::flush;
    FShown = -1;
  }

 private:
  void Show() {
    const int percent =
        FBytes > 0 ? static_cast<int>(std::min<int64_t>(100, FDone * 100 / FBytes)) : 0;
    if (percent == FShown) return;
    FShown = percent;
    FErr << "\r" << FName << ": " << percent << "%" << std::flush;
  }

  std::ostream& FErr;
  std::string FName;
  int64_t FBytes = 0, FDone = 0;
  int FShown = -1;
};

}  // namespace

int RunConvertCommand(const std::vector<std::string>& args, const TConfiguration* settings,
                      std::ostream& out, std::ostream& err, bool showProgress) {
  TOutputConfig config;
  std::string encoderPath;
  std::vector<std::string> files;
  try {
    const TCommand command = ParseArguments(args);
    if (command.Help) {
      out << UsageText;
      return ccOk;
    }
    if (command.Version) {
      out << ProgramName << " " << LORVANE_VERSION << "\n";
      return ccOk;
    }
    if (command.Files.empty()) throw EUsage("no file given");

    config.TempoPercent = command.Tempo.value_or(0);
    config.PitchSemitones = command.Pitch.value_or(0);
    config.BitRateKbps = command.BitRate ? *command.BitRate
                         : settings      ? settings->GetBitRate()
                                         : 128;
    config.CopyTags = !command.NoTags && (settings ? settings->GetCopyMp3Tag() : true);
    config.NamePattern = command.Pattern ? *command.Pattern
                         : settings      ? RemoveInvalidNameChars(settings->GetFileNamePattern())
                                         : DefaultFileNamePattern;
    const std::string quality = command.Quality ? *command.Quality
                                : settings      ? settings->GetQuality()
                                                : QualityStandard;
    config.Quality = quality == QualityHigh ? sqHigh : sqStandard;
    config.OutputAsSource = !command.OutputDir;
    encoderPath = FindEncoder();

    // Absolute paths: an output can then never begin with "-", and a source's folder
    // is never empty.
    for (const std::string& file : command.Files) files.push_back(fs::absolute(file).string());
    if (command.OutputDir) {
      config.OutputFolder = fs::absolute(*command.OutputDir).string();
      std::error_code error;
      fs::create_directories(config.OutputFolder, error);
      if (!fs::is_directory(config.OutputFolder))
        throw EUsage("cannot make the output folder \"" + config.OutputFolder +
                     "\": " + (error ? error.message() : "a file is in the way"));
    }
  } catch (const EUsage& e) {
    err << ProgramName << ": " << e.what() << "\n"
        << "Try '" << ProgramName << " --help' for more information.\n";
    return ccUsage;
  } catch (const std::exception& e) {
    // A setting that cannot be read, or no encoder.
    err << ProgramName << ": " << e.what() << "\n";
    return ccUsage;
  }

  TTerminalProgress progress(err);
  TFileConverter converter(config, encoderPath, showProgress ? &progress : nullptr, {});
  int result = ccOk;
  for (const std::string& source : files) {
    try {
      const std::string output =
          MakeOutputFileName(source, OutputFolderFor(config, source), config.NamePattern,
                             config.TempoPercent, config.OutputExt);
      converter.ConvertFile(source, output);
      progress.EndFile();
      out << output << "\n" << std::flush;
    } catch (const EConversionError& e) {
      progress.EndFile();
      err << ProgramName << ": " << e.what() << "\n";
      result = ccFileFailed;
    } catch (const std::exception& e) {
      progress.EndFile();
      err << ProgramName << ": \"" << source << "\": " << e.what() << "\n";
      result = ccFileFailed;
    }
  }
  return result;
}
