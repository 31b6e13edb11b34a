/*
 * Turns the command line into one conversion run and carries it out. ParseArguments checks each
 * option into a TCommand, and ConfigurationOf merges it with the stored settings into the run's
 * output configuration and worker count. RunConvertCommand reports argument errors before any file
 * is touched, lets TConversionQueue plan every output name, then starts the workers and polls for
 * a stop signal while they run. TCommandEvents receives the workers' callbacks under one mutex: it
 * draws the progress line on the error stream, reports failures at once, and prints output paths
 * strictly in the order the files were given. The exit code comes from the usage error, the failed
 * files, or the signal that stopped the run.
 */
#include "conversion/cli/ConvertCommand.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "audio/AudioStream.h"
#include "audio/ListenFilter.h"
#include "conversion/ConversionQueue.h"
#include "conversion/ConversionRun.h"
#include "conversion/FileConverter.h"
#include "conversion/FileNaming.h"
#include "conversion/FindEncoder.h"
#include "conversion/OutputEncoder.h"
#include "conversion/OutputFormat.h"
#include "conversion/RunSettings.h"
#include "conversion/RunSummary.h"
#include "settings/Configuration.h"
#include "util/FineTune.h"
#include "util/SectionText.h"
#include "util/TimeText.h"
#include "util/version.h"

namespace fs = std::filesystem;

namespace {

// Prefixes every message written to the error stream, and begins the --version line.
constexpr const char* ProgramName = "lorvane-convert";

// The longest file name common file systems take.
constexpr size_t MaxPatternBytes = 255;

// Printed by --help. The ranges and lists given here repeat the checks in ParseArguments (the MP3
// and Opus bitrate lists are also spelt out in its error texts), so a change to one needs the
// others.
constexpr const char* UsageText =
    "Usage: lorvane-convert [OPTION]... FILE...\n"
    "Changes the tempo and pitch of audio files and saves them as MP3, FLAC, Opus,\n"
    "Ogg Vorbis or WAV files.\n"
    "\n"
    "  --tempo PERCENT     tempo change, -50 to 50 (default 0)\n"
    "  --pitch SEMITONES   pitch change, -10 to 10 (default 0)\n"
    "  --fine CENTS        fine tuning added to the pitch, -50 to 50 cents (default 0)\n"
    "  --format FORMAT     what the outputs are saved as: mp3, flac, opus, ogg (Ogg\n"
    "                      Vorbis) or wav (16-bit, 24-bit for sources of more bits);\n"
    "                      the extension follows (default: the program's setting)\n"
    "  --bitrate KBPS      MP3's constant bitrate: 32 40 48 56 64 80 96 112 128 144 160\n"
    "                      192 224 256 320 (default: the program's setting)\n"
    "  --opus-bitrate KBPS Opus's bitrate: 32 48 64 96 128 160 192 256\n"
    "                      (default: the program's setting, else 128)\n"
    "  --vorbis-quality Q  Ogg Vorbis's quality, -1 (smallest) to 10 (best)\n"
    "                      (default: the program's setting, else 5)\n"
    "  --flac-level N      FLAC's compression level, 0 (fastest) to 8 (smallest)\n"
    "                      (default: the program's setting, else 5)\n"
    "  --pattern PATTERN   output name: %f source name, %t tempo (+20%), %p pitch\n"
    "                      (+2st, -1st-20c with the fine tuning), %d date\n"
    "                      (default: the program's setting)\n"
    "  --section BEGIN-END save only this part of each file, BEGIN and END in seconds\n"
    "                      (12.5), m:ss.cc or h:mm:ss.cc (0:12.50-0:20.30); the output\n"
    "                      has the section's length at the tempo, and its name ends\n"
    "                      with the section (_0m12.5s-0m20.3s)\n"
    "  --output-dir DIR    write every output into DIR, made when missing\n"
    "                      (default: beside each source)\n"
    "  --no-tags           do not copy the sources' tags\n"
    "  --jobs N            files converted at once; 0 means one per core\n"
    "                      (default: the program's setting, else one per core);\n"
    "                      fewer when the limit of open files allows no more\n"
    "  --quality QUALITY   how tempo and pitch are changed: standard (fast) or high\n"
    "                      (slower, sounds best) (default: the program's setting)\n"
    "  --channels MODE     what is heard of the channels: stereo, left, right, mono,\n"
    "                      no-centre (what is equal in both is removed, as a voice\n"
    "                      often is) or centre (only that) (default: the program's\n"
    "                      setting)\n"
    "  --band LOW-HIGH     keep only the band between two edges in Hz, e.g. 40-300;\n"
    "                      an edge of 0 is none, 0-0 keeps everything (default: the\n"
    "                      program's setting)\n"
    "  -0, --null          end each output path with a NUL byte instead of a new line\n"
    "                      and print it as it is (without -0, control characters in\n"
    "                      names are shown as \\xHH)\n"
    "  --help              show this text\n"
    "  --version           show the version\n"
    "  --                  end of options: every later argument is a file\n"
    "\n"
    "Existing files are never overwritten: a number in parentheses is added instead.\n"
    "Each output is written under a hidden temporary name and appears under its own\n"
    "name only when complete.\n"
    "Prints the full path of each output written, one a line, in the order of the\n"
    "files given, whatever order they end in.\n"
    "Exit status: 0 when every file was converted, 1 when some failed or a source was\n"
    "damaged (its output holds what could be decoded), 2 for bad arguments, 128 + the\n"
    "signal's number when stopped by SIGINT, SIGTERM or SIGHUP (the file being\n"
    "converted is then not saved, nor are the other files being converted).\n";

// Text for the terminal: a name's control characters would act on it (ESC starts a
// command, a line break splits a line), so they are shown as "\xHH".
std::string Shown(const std::string& text) {
  // Used on every name and message that reaches the error stream, and on output paths unless -0 is
  // given.
  return EscapeControlCharacters(text);
}

// Marks a bad argument: RunConvertCommand answers it with the "Try --help" hint and ccUsage, while
// CommandRunConfiguration turns it into std::invalid_argument.
class EUsage : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads the text with StrToInt into an int64_t and checks it against the inclusive bounds before
// narrowing. For example, "--tempo 60" with bounds -50..50 throws "--tempo must lie between -50
// and 50, not 60", and "--tempo x" throws the whole-number message.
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

// Each optional stays empty when its option was not given, so ConfigurationOf can fall back to the
// stored settings rather than to a default. An option given twice keeps its last value.
struct TCommand {
  std::optional<int32_t> Tempo, Pitch, FineTune, BitRate, Jobs;
  std::optional<int32_t> OpusBitRate, VorbisQuality, FlacLevel;
  std::optional<TOutputFormat> Format;
  std::optional<std::string> Pattern, OutputDir, Quality;
  std::optional<TSectionMs> Section;
  std::optional<TChannelMode> Channels;
  std::optional<std::pair<double, double>> Band;
  bool NoTags = false, Help = false, Version = false, Null = false;
  std::vector<std::string> Files;
};

// Walks the arguments once, and options and files may be mixed. "--tempo=20" and "--tempo 20" give
// the same result. "-" alone is a file, and after "--" every argument is a file, even "-x".
TCommand ParseArguments(const std::vector<std::string>& args) {
  TCommand c;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Anything not starting with "-", including the lone "-", is taken as a file name.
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
    // Only long options are split at "="; "-0=1" stays whole and ends as an unknown option.
    if (const size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
      name = arg.substr(0, eq);
      inlineValue = arg.substr(eq + 1);
    }
    // Returns the inline value, or else takes the next argument by advancing i so the loop skips
    // it. A value starting with "-" is still taken, so "--tempo -20" gives -20. With no argument
    // left, it throws.
    const auto value = [&]() -> std::string {
      if (inlineValue) return *inlineValue;
      if (i + 1 >= args.size()) throw EUsage(name + " needs a value");
      return args[++i];
    };
    // Boolean options reject an inline value, so "--no-tags=1" is an error rather than being
    // silently accepted.
    const auto flag = [&] {
      if (inlineValue) throw EUsage(name + " takes no value");
    };
    if (name == "--tempo") {
      c.Tempo = IntegerArgument(name, value(), -50, 50);
    } else if (name == "--pitch") {
      c.Pitch = IntegerArgument(name, value(), -10, 10);
    } else if (name == "--fine") {
      c.FineTune = IntegerArgument(name, value(), -MaxFineTuneCents, MaxFineTuneCents);
    } else if (name == "--bitrate") {
      const std::string text = value();
      // The wide range only rejects non-numbers and absurd values; membership in BitRates decides,
      // so "--bitrate 100" passes this line and fails the next.
      const int32_t kbps = IntegerArgument(name, text, 0, 1000000);
      if (std::find(BitRates.begin(), BitRates.end(), kbps) == BitRates.end())
        throw EUsage(
            "--bitrate must be one of 32 40 48 56 64 80 96 112 128 144 160 192 224 "
            "256 320, not " +
            text);
      c.BitRate = kbps;
    } else if (name == "--format") {
      const std::string format = value();
      c.Format = FormatNamed(format);
      if (!c.Format)
        throw EUsage("--format must be one of " + FormatNames(", ") + ", not '" + format + "'");
    } else if (name == "--opus-bitrate") {
      const std::string text = value();
      const int32_t kbps = IntegerArgument(name, text, 0, 1000000);
      if (std::find(OpusBitRates.begin(), OpusBitRates.end(), kbps) == OpusBitRates.end())
        throw EUsage("--opus-bitrate must be one of 32 48 64 96 128 160 192 256, not " + text);
      c.OpusBitRate = kbps;
    } else if (name == "--vorbis-quality") {
      c.VorbisQuality = IntegerArgument(name, value(), LowestVorbisQuality, HighestVorbisQuality);
    } else if (name == "--flac-level") {
      c.FlacLevel = IntegerArgument(name, value(), 0, HighestFlacLevel);
    } else if (name == "--pattern") {
      const std::string pattern = value();
      // The pattern becomes part of a file name, so characters a name cannot hold are refused here
      // rather than when the first output is named.
      if (pattern.find_first_of(InvalidNameChars) != std::string::npos)
        throw EUsage(std::string("--pattern may not contain any of ") + InvalidNameChars);
      // Output paths are printed one a line; a line break or other control character
      // in a name would break that for the scripts that read them.
      if (HasControlCharacters(pattern))
        throw EUsage("--pattern may not contain control characters (line breaks, tabs...)");
      // Counts bytes, not characters, so a UTF-8 pattern reaches the limit sooner.
      if (pattern.size() > MaxPatternBytes)
        throw EUsage("--pattern is " + std::to_string(pattern.size()) +
                     " bytes long; a file name may have at most " +
                     std::to_string(MaxPatternBytes));
      c.Pattern = pattern;
    } else if (name == "--section") {
      try {
        // ParseSection reports its errors as EConvertError; they are rewrapped so they reach the
        // usage path with the option's name in front.
        c.Section = ParseSection(value());
      } catch (const EConvertError& e) {
        throw EUsage(std::string("--section: ") + e.what());
      }
    } else if (name == "--jobs") {
      c.Jobs = IntegerArgument(name, value(), 0, MaxJobsSetting);
    } else if (name == "--output-dir") {
      const std::string dir = value();
      // Catches "--output-dir=" and an empty next argument, which fs::absolute would otherwise
      // turn into the current folder.
      if (dir.empty()) throw EUsage("--output-dir needs a folder");
      c.OutputDir = dir;
    } else if (name == "-0" || name == "--null") {
      flag();
      c.Null = true;
    } else if (name == "--quality") {
      const std::string quality = value();
      if (quality != QualityStandard && quality != QualityHigh)
        throw EUsage("--quality must be standard or high, not '" + quality + "'");
      c.Quality = quality;
    } else if (name == "--channels") {
      const std::string mode = value();
      // ChannelModeOf returns no value for an unknown name, which is how it is rejected.
      c.Channels = ChannelModeOf(mode);
      if (!c.Channels)
        throw EUsage("--channels must be stereo, left, right, mono, no-centre or centre, not '" +
                     mode + "'");
    } else if (name == "--band") {
      const std::string band = value();
      // ParseBand returns no value for anything out of range or with the low edge not below the
      // high one.
      c.Band = ParseBand(band);
      if (!c.Band)
        throw EUsage("--band needs two edges in Hz as LOW-HIGH, each 0 (none) or " +
                     std::to_string(static_cast<int>(MinBandHz)) + " to " +
                     std::to_string(static_cast<int>(MaxBandHz)) +
                     ", the low one below the high one, not '" + band + "'");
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
      // Also catches single-dash options other than "-0", such as "-h".
      throw EUsage("unknown option " + name);
    }
  }
  return c;
}

// The run the command asks for: its own tempo, pitch, tuning and output folder, its
// options in place of the stored ones, the settings for the rest, as the window's runs
// read them.
TRunConfiguration ConfigurationOf(const TCommand& command, const TConfiguration* settings) {
  TRunControls controls;
  // Tempo, pitch and tuning default to 0, never to stored values, so a command without them leaves
  // the sound's speed and key as they are.
  controls.TempoPercent = command.Tempo.value_or(0);
  controls.PitchSemitones = command.Pitch.value_or(0);
  // Like the pitch, the tuning is the command's own: the window's is not taken over.
  controls.FineTuneCents = command.FineTune.value_or(0);
  // Without --output-dir, each output is written beside its source.
  controls.OutputAsSource = !command.OutputDir;
  // Absolute: an output can then never begin with "-".
  if (command.OutputDir) controls.OutputFolder = fs::absolute(*command.OutputDir).string();
  TRunOverrides overrides;
  overrides.BitRateKbps = command.BitRate;
  // Only a given --no-tags sets CopyTags; otherwise the stored setting decides.
  if (command.NoTags) overrides.CopyTags = false;
  overrides.NamePattern = command.Pattern;
  // The text was already limited to standard or high by ParseArguments.
  if (command.Quality) overrides.Quality = SoundQualityOf(*command.Quality);
  overrides.Jobs = command.Jobs;
  overrides.Channels = command.Channels;
  overrides.Band = command.Band;
  overrides.Format = command.Format;
  overrides.OpusBitRateKbps = command.OpusBitRate;
  overrides.VorbisQuality = command.VorbisQuality;
  overrides.FlacLevel = command.FlacLevel;
  // Any override left empty falls back to the settings, including when settings is null.
  TRunConfiguration run = RunConfiguration(settings, controls, overrides);
  // The section is set on the merged result, since it is not among the overrides.
  run.Output.Section = command.Section;
  return run;
}

// What the run tells, written as it happens: each output path once it and every file
// before it in the list have ended, failures and damaged sources at once, and how far the
// running files have come on a terminal line of its own. Called on the queue's workers;
// one lock keeps the streams whole.
class TCommandEvents : public TConversionQueueEvents {
 public:
  // lineEnd is '\n', or '\0' for -0; it also decides whether paths are escaped.
  TCommandEvents(std::ostream& out, std::ostream& err, bool showProgress, char lineEnd)
      : FOut(out), FErr(err), FShowProgress(showProgress), FLineEnd(lineEnd) {}

  // Before the run.
  void Prepare(const std::vector<TPlannedOutput>& plan, int workers) {
    // Must run before the queue starts: every callback indexes these vectors by list index or by
    // worker number.
    FEnded.assign(plan.size(), false);
    FOutputs.assign(plan.size(), {});
    FRunning.assign(static_cast<size_t>(workers), {});
    // Refused files were reported before the run and hold back no output line.
    for (size_t i = 0; i < plan.size(); ++i) FEnded[i] = !plan[i].Refusal.empty();
  }

  void FileStarted(int worker, size_t index, const std::string& source,
                   int64_t expectedBytes) override {
    std::lock_guard<std::mutex> lock(FLock);
    // The worker's slot is reset, with Done at 0, for its new file.
    FRunning[static_cast<size_t>(worker)] = {true, index, source, expectedBytes, 0};
    ShowProgress();
  }
  void FileProgress(int worker, size_t /*index*/, int64_t bytes) override {
    std::lock_guard<std::mutex> lock(FLock);
    // The reported bytes are added, so each call carries only the bytes done since the last one.
    FRunning[static_cast<size_t>(worker)].Done += bytes;
    ShowProgress();
  }
  void FileEnded(int worker, size_t index, const TConvertResult& result) override {
    std::lock_guard<std::mutex> lock(FLock);
    // The progress line is closed first, so the messages below start on a line of their own.
    EndFileLine(worker, index);
    if (result.Aborted) {
      // An aborted file has no output to print; its source is kept for the stop message.
      FInterrupted.push_back(result.Source);
    } else {
      // Stored, not printed: it appears only once every earlier file has ended.
      FOutputs[index] = result.Output;
      if (result.Tags.Trimmed())
        FErr << ProgramName << ": \"" << Shown(result.Source) << "\" has "
             << result.Tags.FieldsFound << " tag fields; only " << result.Tags.FieldsCopied
             << " were copied\n";
      if (result.Damaged) {
        FErr << ProgramName << ": \"" << Shown(result.Source)
             << "\" is damaged: " << DamageDescription(result)
             << "; the output holds what could be decoded\n";
        // A damaged source still has its output printed, but the exit status becomes a failure.
        FFailed = true;
      }
    }
    FEnded[index] = true;
    PrintReadyOutputs();
  }
  void FileFailed(int worker, size_t index, const TQueueFailure& failure) override {
    std::lock_guard<std::mutex> lock(FLock);
    EndFileLine(worker, index);
    try {
      // Rethrown to sort the error by type. EConversionError's text is printed as it stands; other
      // std::exception texts get the source's name in front; anything else falls back to
      // failure.Message.
      std::rethrow_exception(failure.Error);
    } catch (const EConversionError& e) {
      FErr << ProgramName << ": " << Shown(e.what()) << "\n";
    } catch (const std::exception& e) {
      FErr << ProgramName << ": \"" << Shown(failure.Source) << "\": " << Shown(e.what()) << "\n";
    } catch (...) {
      FErr << ProgramName << ": " << Shown(failure.Message) << "\n";
    }
    FFailed = true;
    // Marked ended with an empty output, so it no longer holds back the paths of later files.
    FEnded[index] = true;
    PrintReadyOutputs();
  }

  // After the run.
  bool Failed() const { return FFailed; }
  const std::vector<std::string>& Interrupted() const { return FInterrupted; }

 private:
  // One per worker: the file it is converting, and how many of its expected bytes are done.
  struct TRunning {
    bool Busy = false;
    size_t Index = 0;
    std::string Source;
    int64_t Expected = 0, Done = 0;
  };

  // Capped at 100, and 0 when the length is unknown. For example, Done 3000 of Expected 2000 gives
  // 150, shown as 100.
  static int Percent(const TRunning& file) {
    return file.Expected > 0
               ? static_cast<int>(std::min<int64_t>(100, file.Done * 100 / file.Expected))
               : 0;
  }

  void ShowProgress() {
    if (!FShowProgress) return;
    std::string line;
    // With one worker, the full path is shown and the busy flag is not looked at.
    if (FRunning.size() == 1) {
      line = Shown(FRunning[0].Source) + ": " + std::to_string(Percent(FRunning[0])) + "%";
    } else {
      // Several files at once: each by its name alone, in list order.
      std::vector<const TRunning*> running;
      for (const TRunning& file : FRunning)
        if (file.Busy) running.push_back(&file);
      std::sort(running.begin(), running.end(),
                [](const TRunning* a, const TRunning* b) { return a->Index < b->Index; });
      for (const TRunning* file : running) {
        if (!line.empty()) line += "  ";
        line += Shown(fs::path(file->Source).filename().string()) + ": " +
                std::to_string(Percent(*file)) + "%";
      }
    }
    // Skips the write when the percentages have not changed, as most progress calls leave them.
    if (line == FShown) return;
    // A shorter line than the one shown is padded, so nothing of the longer one stays.
    std::string padded = line;
    // For example, "song.flac: 100%" (15 characters) followed by "x.wav: 5%" (9 characters) gets 6
    // spaces appended.
    if (padded.size() < FShown.size()) padded.append(FShown.size() - padded.size(), ' ');
    FShown = line;
    FErr << "\r" << padded << std::flush;
  }
  // A file has ended: its line stays, as far as it came, and the others go on below it.
  void EndFileLine(int worker, size_t index) {
    TRunning& file = FRunning[static_cast<size_t>(worker)];
    // This applies only when several files run at once and this worker's slot still holds the
    // ending file. Otherwise the shared line is simply ended.
    if (FShowProgress && FRunning.size() > 1 && file.Busy && file.Index == index) {
      // The shown line is blanked first, so the file's line ends right after its figure.
      FErr << "\r" << std::string(FShown.size(), ' ') << "\r" << Shown(file.Source) << ": "
           << Percent(file) << "%\n"
           << std::flush;
      FShown.clear();
    } else {
      EndProgressLine();
    }
    // Cleared so the next progress line leaves this file out.
    file.Busy = false;
  }
  void EndProgressLine() {
    // Moves to a fresh line, so that the next message does not overwrite the progress text.
    if (!FShown.empty()) FErr << "\n" << std::flush;
    FShown.clear();
  }
  void PrintReadyOutputs() {
    // Advances over consecutive ended entries. With files 0, 1 and 2, if file 2 ends first nothing
    // prints; when 0 ends, its path prints; when 1 ends, both 1 and 2 print. Refused, failed and
    // aborted entries have empty outputs and are passed silently.
    while (FNextToPrint < FEnded.size() && FEnded[FNextToPrint]) {
      // NUL-ended paths are for scripts, which need them as they are.
      if (!FOutputs[FNextToPrint].empty())
        FOut << (FLineEnd == '\0' ? FOutputs[FNextToPrint] : Shown(FOutputs[FNextToPrint]))
             << FLineEnd;
      ++FNextToPrint;
    }
    // Flushed at once, so a script reading a pipe gets each path as it becomes ready.
    FOut << std::flush;
  }

  std::mutex FLock;
  std::ostream& FOut;
  std::ostream& FErr;
  const bool FShowProgress;
  const char FLineEnd;
  std::vector<bool> FEnded;  // by list index
  std::vector<std::string> FOutputs;
  size_t FNextToPrint = 0;
  // Indexed by worker number, 0 up to the queue's worker count.
  std::vector<TRunning> FRunning;  // by worker
  std::string FShown;              // the progress line on the terminal, empty when none
  // Kept in the order the files were stopped, which is the order the stop message lists them.
  std::vector<std::string> FInterrupted;
  bool FFailed = false;
};

// The sources' lengths in PCM bytes, so that several files at once start with the
// longest; none for one worker, which takes them in order anyway. A file that cannot be
// opened counts 0 here: its conversion says why.
std::vector<int64_t> WorkOf(const std::vector<std::string>& files, int workers) {
  // Each source is opened and measured on the calling thread before any conversion starts.
  std::vector<int64_t> lengths;
  // An empty result means no ordering by length is asked of Plan.
  if (workers < 2 || files.size() < 2) return lengths;
  lengths.reserve(files.size());
  for (const std::string& file : files) {
    try {
      // A source that cannot be opened is measured as 0 and so is planned last.
      lengths.push_back(OpenAudioStream(file, STREAM_DECODE)->GetLength());
    } catch (const std::exception&) {
      lengths.push_back(0);
    }
  }
  return lengths;
}

}  // namespace

// Parses and merges the arguments like RunConvertCommand, but runs nothing. It ignores --help,
// --version and the file list, and reports bad arguments as std::invalid_argument.
TRunConfiguration CommandRunConfiguration(const std::vector<std::string>& args,
                                          const TConfiguration* settings) {
  try {
    return ConfigurationOf(ParseArguments(args), settings);
  } catch (const EUsage& e) {
    throw std::invalid_argument(e.what());
  }
}

// A null stopSignal means the run is never stopped from outside. Returns ccOk, ccUsage,
// ccFileFailed, or 128 plus the signal's number.
int RunConvertCommand(const std::vector<std::string>& args, const TConfiguration* settings,
                      std::ostream& out, std::ostream& err, bool showProgress,
                      const volatile std::sig_atomic_t* stopSignal) {
  TOutputConfig config;
  std::string encoderPath;
  std::vector<std::string> files;
  char lineEnd = '\n';
  int workers = 1;
  // Every refusal caused by the arguments, the settings or the encoder happens inside this block,
  // before any file is read, and ends with ccUsage.
  try {
    const TCommand command = ParseArguments(args);
    if (command.Help) {
      out << UsageText;
      return ccOk;
    }
    if (command.Version) {
      out << ProgramName << " " << ProgramVersion << "\n";
      return ccOk;
    }
    // Checked after --help and --version, so those work without files.
    if (command.Files.empty()) throw EUsage("no file given");
    if (command.Null) lineEnd = '\0';

    const TRunConfiguration run = ConfigurationOf(command, settings);
    config = run.Output;
    workers = run.Workers;
    if (settings)
      for (const std::string& note : settings->TakeReadNotes())
        err << ProgramName << ": " << Shown(note) << "\n";
    // Only MP3 needs the encoder program: another format runs without it.
    if (NeedsEncoderProgram(config.Format)) encoderPath = FindEncoder();

    // Absolute paths: an output can then never begin with "-", and a source's folder
    // is never empty.
    for (const std::string& file : command.Files) files.push_back(fs::absolute(file).string());
    if (command.OutputDir) {
      // The error_code form keeps create_directories from throwing. Whether a folder stands there
      // afterwards is what decides, so an existing folder passes.
      std::error_code error;
      fs::create_directories(config.OutputFolder, error);
      if (!fs::is_directory(config.OutputFolder))
        throw EUsage("cannot make the output folder \"" + config.OutputFolder +
                     "\": " + (error ? error.message() : "a file is in the way"));
    }
  } catch (const EUsage& e) {
    err << ProgramName << ": " << Shown(e.what()) << "\n"
        << "Try '" << ProgramName << " --help' for more information.\n";
    return ccUsage;
  } catch (const std::exception& e) {
    // A setting that cannot be read, or no encoder.
    err << ProgramName << ": " << Shown(e.what()) << "\n";
    return ccUsage;
  }

  // Reads the volatile flag afresh on each call; 0 means no signal.
  const auto signalled = [stopSignal] { return stopSignal ? int{*stopSignal} : 0; };
  int result = ccOk;

  // Every name is decided, and every output checked, before the first file starts.
  TCommandEvents events(out, err, showProgress, lineEnd);
  // With EndOnFailure off, one file's failure leaves the others running.
  TConversionQueue queue(config, encoderPath, {workers, /*EndOnFailure=*/false}, &events);
  // Every output name is decided here. queue.Workers() may turn out lower than the requested
  // count.
  const std::vector<TPlannedOutput>& plan = queue.Plan(files, WorkOf(files, queue.Workers()));
  for (const TPlannedOutput& planned : plan) {
    if (planned.Refusal.empty()) continue;
    err << ProgramName << ": " << Shown(planned.Refusal) << "\n";
    // A refused file makes the exit status a failure, but the others still run.
    result = ccFileFailed;
  }

  // Said only where it changes something: not for fewer files than either number.
  const auto toConvert = static_cast<size_t>(std::count_if(
      plan.begin(), plan.end(), [](const TPlannedOutput& p) { return p.Refusal.empty(); }));
  // For example, with 8 workers asked for and the queue given 4: for 3 files nothing is said,
  // since 3 at once is all they need, but for 10 files the message appears.
  if (static_cast<size_t>(queue.Workers()) < std::min(static_cast<size_t>(workers), toConvert))
    err << ProgramName << ": converting " << queue.Workers()
        << (queue.Workers() == 1 ? " file" : " files") << " at once, not " << workers
        << ": the limit of open files (ulimit -n) allows no more\n";
  events.Prepare(plan, queue.Workers());
  std::vector<std::string> interrupted;
  // If a signal came before the start, no file is begun.
  if (signalled() == 0) {
    queue.Start();
    // The signal handler can only set its flag; this thread carries it to the workers.
    while (!queue.WaitFor(std::chrono::milliseconds(50)))
      if (signalled() != 0) queue.RequestAbort();
    // Called only after the loop, when the queue has finished, to collect its outcome.
    const TQueueOutcome outcome = queue.Wait();
    if (outcome.StaleTemporariesRemoved > 0)
      err << ProgramName << ": " << StaleTemporariesText(outcome.StaleTemporariesRemoved) << "\n";
    if (events.Failed()) result = ccFileFailed;
    interrupted = events.Interrupted();
  }
  // Checked again after the run, so a signal that came during it replaces the status. For example,
  // SIGINT (2) gives 130.
  if (const int signal = signalled(); signal != 0) {
    // strsignal is the POSIX function that names the signal.
    err << ProgramName << ": stopped by signal " << signal << " (" << strsignal(signal) << ")";
    if (interrupted.size() == 1) {
      err << "; \"" << Shown(interrupted.front())
          << "\" was not saved and its partial output was removed";
    } else if (!interrupted.empty()) {
      err << "; ";
      for (size_t i = 0; i < interrupted.size(); ++i)
        err << (i == 0 ? "" : ", ") << "\"" << Shown(interrupted[i]) << "\"";
      err << " were not saved and their partial outputs were removed";
    }
    err << "\n";
    return 128 + signal;
  }
  return result;
}
