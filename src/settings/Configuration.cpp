/*
 * Reads and writes the program's settings as text in an INI file held by a TIniFile, which is
 * loaded whole or, for spOptions, only its Options section, and written back only by Save. Each
 * getter parses the stored text and falls back to a default when the key is missing or the value
 * is out of range. Getters wrapped in ReadOrDefault also turn a value that does not parse into the
 * default, and record one note per key that TakeReadNotes hands over. The file list is kept as a
 * Count key plus Item0, Item1, …, and a file that could not be read, or was only partly read, is
 * never overwritten.
 */
#include "settings/Configuration.h"

#include <QStandardPaths>
#include <QString>
#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>
#include <unordered_set>
#include <utility>

#include "audio/ListenFilter.h"
#include "util/FileNamePattern.h"
#include "util/FineTune.h"
#include "util/TimeText.h"

std::unique_ptr<TConfiguration> Configuration;

namespace {

const std::string OptionsSection = "Options";
const std::string FilesSection = "Files";
const std::string WindowSection = "Window";
const std::string KeysSection = "Keys";
const std::string CountKey = "Count";
const std::string ItemPrefix = "Item";
constexpr int32_t DefaultBitRate = 128;

// ItemKey(3) gives "Item3", the spelling ItemIndex accepts back.
std::string ItemKey(int64_t index) {
  return ItemPrefix + std::to_string(index);
}

// The index of a key spelled "Item" + a decimal index as ItemKey writes it (any case), or
// nothing for every other key.
std::optional<int64_t> ItemIndex(const std::string& key) {
  // "Item" alone is refused here, since it has no digits after the prefix.
  if (key.size() <= ItemPrefix.size() || !SameText(key.substr(0, ItemPrefix.size()), ItemPrefix))
    return std::nullopt;
  const std::string digits = key.substr(ItemPrefix.size());
  // A leading zero is refused, so "Item07" is not taken for item 7; "Item0" itself still passes.
  if (digits.size() > 1 && digits.front() == '0') return std::nullopt;
  int64_t index = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
  // "Item-1" parses as -1 and is refused by the sign test, "Item5x" by the end test, and a number
  // too large for int64 by ec.
  if (ec != std::errc() || ptr != digits.data() + digits.size() || index < 0) return std::nullopt;
  return index;
}

}  // namespace

TConfiguration::TConfiguration() : TConfiguration(DefaultFileName()) {}

TConfiguration::TConfiguration(TSettingsPart part) : TConfiguration(DefaultFileName(), part) {}

// An empty section name is passed unless only the options part is wanted; an unreadable file
// leaves FReadable false, so Save later refuses to write over it.
TConfiguration::TConfiguration(const std::string& fileName, TSettingsPart part)
    : FStorage(std::make_unique<TIniFile>(fileName)), FPart(part) {
  if (FStorage->Load(part == TSettingsPart::spOptions ? OptionsSection : std::string()) ==
      TIniFile::TLoadResult::lrUnreadable) {
    FReadable = false;
    FReadProblem = "the settings file \"" + fileName + "\" cannot be read (" +
                   FStorage->LoadError() + "); the defaults are used";
  }
}

TConfiguration::~TConfiguration() = default;

std::string TConfiguration::DefaultFileName() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString() +
         "/lorvane/options.ini";
}

std::string TConfiguration::BadValueText(const std::string& key, const std::string& text,
                                         const char* kind) const {
  // A hand-edited file is put right by hand: the words say what to look for and where.
  return "'" + text + "' is not a valid " + kind + " value for " + key + " in \"" + FileName() +
         "\"";
}

int32_t TConfiguration::ReadInteger(const std::string& section, const std::string& key,
                                    int32_t defaultValue) const {
  // A missing key gives the default, but a key present with an empty value gives 0, not the
  // default.
  const auto text = FStorage->ReadString(section, key);
  if (!text) return defaultValue;
  if (text->empty()) return 0;
  int64_t value = 0;
  try {
    value = StrToInt(*text);
  } catch (const EConvertError&) {
    throw EConvertError(BadValueText(key, *text, "integer"));
  }
  // The text is parsed as 64 bits first, so "3000000000" parses but is refused here as too large
  // for int32.
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
    throw EConvertError(BadValueText(key, *text, "integer"));
  return static_cast<int32_t>(value);
}

// Turns a parse failure into `defaultValue`; the note joins the error text and `used`, e.g. "'abc'
// is not a valid integer value for BitRate in "…"; 128 kbps is used".
template <typename T, typename TRead>
T TConfiguration::ReadOrDefault(const std::string& key, T defaultValue, const std::string& used,
                                TRead read) const {
  try {
    return read();
  } catch (const EConvertError& e) {
    // Keys are compared in lower case, so a bad value is noted once per configuration however
    // often or in whatever spelling it is read.
    if (FNotedKeys.insert(LowerText(key)).second)
      FReadNotes.push_back(std::string(e.what()) + "; " + used);
    return defaultValue;
  }
}

// Empties the notes so each is handed over once; FNotedKeys is kept, so a key already noted is not
// noted again.
std::vector<std::string> TConfiguration::TakeReadNotes() const {
  return std::exchange(FReadNotes, {});
}

void TConfiguration::WriteInteger(const std::string& section, const std::string& key,
                                  int32_t value) {
  FStorage->WriteString(section, key, std::to_string(value));
}

bool TConfiguration::ReadBool(const std::string& section, const std::string& key,
                              bool defaultValue) const {
  const auto text = FStorage->ReadString(section, key);
  if (!text) return defaultValue;
  // The words come first and in any case; anything else is read as an integer, so "2" is true and
  // an empty value (read as 0) is false.
  for (const char* word : {"TRUE", "YES", "Y"})
    if (SameText(*text, word)) return true;
  for (const char* word : {"FALSE", "NO", "N"})
    if (SameText(*text, word)) return false;
  try {
    return ReadInteger(section, key, 0) != 0;
  } catch (const EConvertError&) {
    // A value that is neither a known word nor an integer, e.g. "maybe", is reported with yes/no
    // wording instead of integer wording.
    throw EConvertError(BadValueText(key, *text, "yes/no"));
  }
}

void TConfiguration::WriteBool(const std::string& section, const std::string& key, bool value) {
  FStorage->WriteString(section, key, value ? "TRUE" : "FALSE");
}

std::string TConfiguration::ReadString(const std::string& key,
                                       const std::string& defaultValue) const {
  return FStorage->ReadString(OptionsSection, key).value_or(defaultValue);
}

int32_t TConfiguration::GetBitRate() const {
  // A value that does not parse gives 128 with a note; a number that parses but is not in
  // BitRates, e.g. 100, silently becomes 128 below.
  const int32_t value = ReadOrDefault("BitRate", DefaultBitRate, "128 kbps is used", [this] {
    return ReadInteger(OptionsSection, "BitRate", DefaultBitRate);
  });
  return std::find(BitRates.begin(), BitRates.end(), value) != BitRates.end() ? value
                                                                              : DefaultBitRate;
}
void TConfiguration::SetBitRate(int32_t value) {
  WriteInteger(OptionsSection, "BitRate", value);
}

std::string TConfiguration::GetFormat() const {
  const std::string value = ReadString("Format", OutputFormatNames.front());
  // An unknown format name falls back to the first of OutputFormatNames.
  const auto known = std::find(OutputFormatNames.begin(), OutputFormatNames.end(), value);
  return known != OutputFormatNames.end() ? *known : OutputFormatNames.front();
}
void TConfiguration::SetFormat(const std::string& value) {
  FStorage->WriteString(OptionsSection, "Format", value);
}

int32_t TConfiguration::GetOpusBitRate() const {
  const int32_t value = ReadOrDefault(
      "OpusBitRate", DefaultOpusBitRate,
      std::to_string(DefaultOpusBitRate) + " kbps is used for Opus",
      [this] { return ReadInteger(OptionsSection, "OpusBitRate", DefaultOpusBitRate); });
  return std::find(OpusBitRates.begin(), OpusBitRates.end(), value) != OpusBitRates.end()
             ? value
             : DefaultOpusBitRate;
}
void TConfiguration::SetOpusBitRate(int32_t value) {
  WriteInteger(OptionsSection, "OpusBitRate", value);
}

int32_t TConfiguration::GetVorbisQuality() const {
  const int32_t value = ReadOrDefault(
      "VorbisQuality", DefaultVorbisQuality,
      "quality " + std::to_string(DefaultVorbisQuality) + " is used for Ogg Vorbis",
      [this] { return ReadInteger(OptionsSection, "VorbisQuality", DefaultVorbisQuality); });
  // Out-of-range qualities fall back to the default without a note; only a value that does not
  // parse gets one.
  return value >= LowestVorbisQuality && value <= HighestVorbisQuality ? value
                                                                       : DefaultVorbisQuality;
}
void TConfiguration::SetVorbisQuality(int32_t value) {
  WriteInteger(OptionsSection, "VorbisQuality", value);
}

int32_t TConfiguration::GetFlacLevel() const {
  const int32_t value =
      ReadOrDefault("FlacLevel", DefaultFlacLevel,
                    "compression level " + std::to_string(DefaultFlacLevel) + " is used for FLAC",
                    [this] { return ReadInteger(OptionsSection, "FlacLevel", DefaultFlacLevel); });
  // FLAC levels run from 0 to HighestFlacLevel; anything else is the default.
  return value >= 0 && value <= HighestFlacLevel ? value : DefaultFlacLevel;
}
void TConfiguration::SetFlacLevel(int32_t value) {
  WriteInteger(OptionsSection, "FlacLevel", value);
}

bool TConfiguration::GetCopyMp3Tag() const {
  return ReadOrDefault("CopyMp3Tag", true, "the tags are copied",
                       [this] { return ReadBool(OptionsSection, "CopyMp3Tag", true); });
}
void TConfiguration::SetCopyMp3Tag(bool value) {
  WriteBool(OptionsSection, "CopyMp3Tag", value);
}

std::string TConfiguration::GetDir() const {
  return ReadString("Dir", "");
}
void TConfiguration::SetDir(const std::string& value) {
  FStorage->WriteString(OptionsSection, "Dir", value);
}

bool TConfiguration::GetDirAsSource() const {
  // Not wrapped in ReadOrDefault: a value that is neither a word nor an integer throws
  // EConvertError to the caller.
  return ReadBool(OptionsSection, "DirAsSource", true);
}
void TConfiguration::SetDirAsSource(bool value) {
  WriteBool(OptionsSection, "DirAsSource", value);
}

std::string TConfiguration::GetFileNamePattern() const {
  // A stored empty pattern comes back as itself from ReadString, so it is replaced here.
  const std::string pattern = ReadString("FileNamePattern", DefaultFileNamePattern);
  return pattern.empty() ? DefaultFileNamePattern : pattern;
}
void TConfiguration::SetFileNamePattern(const std::string& value) {
  FStorage->WriteString(OptionsSection, "FileNamePattern", value);
}

std::string TConfiguration::GetQuality() const {
  // Any value other than QualityHigh, including a misspelt one, reads as standard.
  return ReadString("Quality", QualityStandard) == QualityHigh ? QualityHigh : QualityStandard;
}
void TConfiguration::SetQuality(const std::string& value) {
  FStorage->WriteString(OptionsSection, "Quality", value);
}

int32_t TConfiguration::GetPitch() const {
  // A value that does not parse throws EConvertError to the caller; the same holds for RepeatType,
  // SectionBegin, SectionEnd and Tempo.
  return ReadInteger(OptionsSection, "Pitch", 0);
}
void TConfiguration::SetPitch(int32_t value) {
  WriteInteger(OptionsSection, "Pitch", value);
}

int32_t TConfiguration::GetFineTune() const {
  // A stray value here is not worth refusing the rest of the settings over: the tuning
  // is a small correction, and 0 is always a sound one.
  try {
    const int32_t value = ReadInteger(OptionsSection, "FineTune", 0);
    return value >= -MaxFineTuneCents && value <= MaxFineTuneCents ? value : 0;
  } catch (const EConvertError&) {
    return 0;
  }
}
void TConfiguration::SetFineTune(int32_t value) {
  WriteInteger(OptionsSection, "FineTune", value);
}

std::string TConfiguration::GetChannels() const {
  const std::string value = ReadString("Channels", ChannelModeName(cmStereo));
  // Only a name ChannelModeOf recognises is returned; any other gives the stereo name.
  return ChannelModeOf(value) ? value : ChannelModeName(cmStereo);
}
void TConfiguration::SetChannels(const std::string& value) {
  FStorage->WriteString(OptionsSection, "Channels", value);
}

// Like the fine tuning, a listening aid is not worth refusing the settings over: without
// it the music is heard whole, which is always sound.
std::pair<int32_t, int32_t> TConfiguration::ReadBand() const {
  const auto edge = [this](const char* key) -> int32_t {
    try {
      return ReadInteger(OptionsSection, key, 0);
    } catch (const EConvertError&) {
      return 0;
    }
  };
  // A value that does not parse counts as 0 for its edge.
  int32_t low = edge("BandLow"), high = edge("BandHigh");
  // Each edge is first checked with the other edge as 0, so one bad edge is dropped on its own; if
  // the remaining pair still fails, both are cleared.
  if (!IsValidBand(low, 0)) low = 0;
  if (!IsValidBand(0, high)) high = 0;
  if (!IsValidBand(low, high)) low = high = 0;
  return {low, high};
}

int32_t TConfiguration::GetBandLow() const {
  return ReadBand().first;
}
void TConfiguration::SetBandLow(int32_t value) {
  WriteInteger(OptionsSection, "BandLow", value);
}

int32_t TConfiguration::GetBandHigh() const {
  return ReadBand().second;
}
void TConfiguration::SetBandHigh(int32_t value) {
  WriteInteger(OptionsSection, "BandHigh", value);
}

int32_t TConfiguration::GetRepeatType() const {
  return ReadInteger(OptionsSection, "RepeatType", 0);
}
void TConfiguration::SetRepeatType(int32_t value) {
  WriteInteger(OptionsSection, "RepeatType", value);
}

int32_t TConfiguration::GetSectionBegin() const {
  return ReadInteger(OptionsSection, "SectionBegin", 0);
}
void TConfiguration::SetSectionBegin(int32_t value) {
  WriteInteger(OptionsSection, "SectionBegin", value);
}

int32_t TConfiguration::GetSectionEnd() const {
  return ReadInteger(OptionsSection, "SectionEnd", 0);
}
void TConfiguration::SetSectionEnd(int32_t value) {
  WriteInteger(OptionsSection, "SectionEnd", value);
}

int32_t TConfiguration::GetTempo() const {
  return ReadInteger(OptionsSection, "Tempo", 0);
}
void TConfiguration::SetTempo(int32_t value) {
  WriteInteger(OptionsSection, "Tempo", value);
}

int32_t TConfiguration::GetJobs() const {
  const int32_t value = ReadOrDefault("Jobs", 0, "one file per core is converted at once",
                                      [this] { return ReadInteger(OptionsSection, "Jobs", 0); });
  // 0 is both the default and what an out-of-range value becomes.
  return value >= 0 && value <= MaxJobsSetting ? value : 0;
}
void TConfiguration::SetJobs(int32_t value) {
  WriteInteger(OptionsSection, "Jobs", value);
}

// The window's geometry is a comfort: a value damaged by hand is not worth a word at
// start, and the window's own default is always a sound one.
std::optional<int32_t> TConfiguration::GetWindowInteger(const std::string& key) const {
  // Checked first so a missing key gives none rather than ReadInteger's default of 0.
  if (!FStorage->ValueExists(WindowSection, key)) return std::nullopt;
  try {
    return ReadInteger(WindowSection, key, 0);
  } catch (const EConvertError&) {
    return std::nullopt;
  }
}
void TConfiguration::SetWindowInteger(const std::string& key, int32_t value) {
  WriteInteger(WindowSection, key, value);
}

std::optional<bool> TConfiguration::GetWindowFlag(const std::string& key) const {
  if (!FStorage->ValueExists(WindowSection, key)) return std::nullopt;
  try {
    return ReadBool(WindowSection, key, false);
  } catch (const EConvertError&) {
    return std::nullopt;
  }
}
void TConfiguration::SetWindowFlag(const std::string& key, bool value) {
  WriteBool(WindowSection, key, value);
}

// None when no key is stored for the command; ResetKey deletes the entry so this gives none again.
std::optional<std::string> TConfiguration::GetKey(const std::string& command) const {
  return FStorage->ReadString(KeysSection, command);
}
void TConfiguration::SetKey(const std::string& command, const std::string& key) {
  FStorage->WriteString(KeysSection, command, key);
}
void TConfiguration::ResetKey(const std::string& command) {
  FStorage->DeleteKey(KeysSection, command);
}

void TConfiguration::GetFiles(std::vector<std::string>& files) const {
  // Without a Count nothing is added; a Count that does not parse throws EConvertError to the
  // caller.
  if (!FStorage->ValueExists(FilesSection, CountKey)) return;
  const int32_t count = ReadInteger(FilesSection, CountKey, 0);
  // Only the entries that are there: a missing one would only be an empty path, which no
  // reader can use, and a damaged Count (say two thousand million) must not make as many.
  std::vector<std::pair<int64_t, const std::string*>> items;
  // Every section named Files in any case is searched, and entries from all of them are merged.
  for (const auto& section : FStorage->Sections()) {
    if (!SameText(section.Name, FilesSection)) continue;
    // Items at or past Count are ignored; with Count 3 and Item0, Item2, Item7 stored, the values
    // of Item0 and Item2 are taken, in that order.
    for (const auto& entry : section.Entries)
      if (const auto index = ItemIndex(entry.Key); index && *index < count)
        items.emplace_back(*index, &entry.Value);
  }
  // Entries are sorted by their number, not their place in the file, and gaps are skipped rather
  // than filled.
  std::sort(items.begin(), items.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  // `files` is appended to, not cleared, so a caller wanting only the stored list passes an empty
  // one.
  files.reserve(files.size() + items.size());
  for (const auto& item : items) files.push_back(*item.second);
}

void TConfiguration::SetFiles(const std::vector<std::string>& files) {
  const auto count = static_cast<int64_t>(files.size());
  // The new items are written first; the former Count is still stored, so it can be read below
  // before being replaced.
  for (int64_t i = 0; i < count; ++i)
    FStorage->WriteString(FilesSection, ItemKey(i), files[static_cast<size_t>(i)]);

  // When the former Count cannot be read, every item past the new list is stale; without
  // this the list would never be stored again.
  int64_t oldCount = std::numeric_limits<int64_t>::max();
  try {
    // A missing Count reads as 0, so nothing is deleted; one that does not parse leaves the
    // maximum, so every item from `count` up is deleted.
    oldCount = ReadInteger(FilesSection, CountKey, 0);
  } catch (const EConvertError&) {
  }
  // Only existing keys are looked at, so a damaged Count costs no time, and they go in
  // one pass, so a long former list does too.
  std::unordered_set<std::string> stale;
  for (const auto& section : FStorage->Sections()) {
    if (!SameText(section.Name, FilesSection)) continue;
    for (const auto& entry : section.Entries)
      if (const auto index = ItemIndex(entry.Key); index && *index >= count && *index < oldCount)
        stale.insert(LowerText(entry.Key));
  }
  FStorage->DeleteKeys(FilesSection, stale);

  // Count is written last, after the deletion that needed its former value.
  FStorage->WriteString(FilesSection, CountKey, std::to_string(count));
}

bool TConfiguration::Save() {
  // Cleared first, so a successful save leaves no problem text behind.
  FSaveProblem.clear();
  std::string reason;
  // The reasons are tried in this order, so an unreadable file is reported even when only part was
  // asked for.
  if (!FReadable)
    reason = "it could not be read at start, so it is kept as it is";
  else if (FPart != TSettingsPart::spAll)
    reason = "only part of it was read";
  else if (FStorage->UpdateFile(&reason))
    return true;
  FSaveProblem = "the settings cannot be saved in \"" + FileName() + "\" (" + reason +
                 "); the file there is left as it was";
  return false;
}

// The practice options are a comfort, as the window's geometry is: a value damaged by hand
// costs only itself, and each default is a sound one (the switches off).
namespace {

const std::string PracticeSection = "Practice";

}  // namespace

TPracticeSettings TConfiguration::GetPractice() const {
  const TPracticeSettings defaults;
  const auto integer = [&](const char* key, int32_t low, int32_t high, int32_t fallback) {
    const auto text = FStorage->ReadString(PracticeSection, key);
    // Unlike ReadInteger, an empty value here gives the fallback rather than 0.
    if (!text || text->empty()) return fallback;
    try {
      const int32_t value = ReadInteger(PracticeSection, key, fallback);
      // Out-of-range values give the fallback, e.g. a CountIn above P::MaxCountIn gives
      // defaults.CountIn.
      return value >= low && value <= high ? value : fallback;
    } catch (const EConvertError&) {
      return fallback;
    }
  };
  // Written as 0 and 1; the yes/no words of the other switches are taken too, any other
  // number is not a switch.
  const auto flag = [&](const char* key, bool fallback) {
    const auto text = FStorage->ReadString(PracticeSection, key);
    if (!text) return fallback;
    for (const char* word : {"1", "TRUE", "YES", "Y"})
      if (SameText(*text, word)) return true;
    for (const char* word : {"0", "FALSE", "NO", "N"})
      if (SameText(*text, word)) return false;
    // Any other text, e.g. "2", gives the fallback, unlike ReadBool where any non-zero number is
    // true.
    return fallback;
  };
  using P = TPracticeSettings;
  TPracticeSettings result;
  result.CountIn = integer("CountIn", 0, P::MaxCountIn, defaults.CountIn);
  result.CountInEveryPass = flag("CountInEveryPass", defaults.CountInEveryPass);
  result.LoopGapMs = integer("LoopGapMs", 0, P::MaxLoopGapMs, defaults.LoopGapMs);
  result.TrainerOn = flag("TrainerOn", defaults.TrainerOn);
  result.TrainerStart = integer("TrainerStart", P::MinTempo, P::MaxTempo, defaults.TrainerStart);
  result.TrainerStep =
      integer("TrainerStep", P::MinTrainerStep, P::MaxTrainerStep, defaults.TrainerStep);
  result.TrainerEvery =
      integer("TrainerEvery", P::MinTrainerEvery, P::MaxTrainerEvery, defaults.TrainerEvery);
  result.TrainerTarget = integer("TrainerTarget", P::MinTempo, P::MaxTempo, defaults.TrainerTarget);
  return result;
}

void TConfiguration::SetPractice(const TPracticeSettings& value) {
  const auto flag = [this](const char* key, bool on) {
    // Flags are written as 1 and 0, which GetPractice reads back; the integers are written
    // unchecked and range-checked only on reading.
    FStorage->WriteString(PracticeSection, key, on ? "1" : "0");
  };
  WriteInteger(PracticeSection, "CountIn", value.CountIn);
  flag("CountInEveryPass", value.CountInEveryPass);
  WriteInteger(PracticeSection, "LoopGapMs", value.LoopGapMs);
  flag("TrainerOn", value.TrainerOn);
  WriteInteger(PracticeSection, "TrainerStart", value.TrainerStart);
  WriteInteger(PracticeSection, "TrainerStep", value.TrainerStep);
  WriteInteger(PracticeSection, "TrainerEvery", value.TrainerEvery);
  WriteInteger(PracticeSection, "TrainerTarget", value.TrainerTarget);
}
