// The settings store: typed keys over the INI file "lorvane/options.ini" in the user's
// configuration folder. Writes change only the store in memory; Save writes the whole
// file. Reads of integer and boolean keys throw EConvertError (util/TimeText.h) when the
// stored text is not a number, naming the key, the text and the file; the keys with a
// default that is always sound (BitRate, the formats' qualities, CopyMp3Tag, Jobs) read as
// that default instead
// and leave a note saying so, once per key. UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "settings/IniFile.h"
#include "settings/PracticeSettings.h"

// The constant MP3 bitrates offered, in kbps, in the order the options dialog lists them.
inline constexpr std::array<int32_t, 15> BitRates = {32,  40,  48,  56,  64,  80,  96, 112,
                                                     128, 144, 160, 192, 224, 256, 320};

// The output formats' names, the values of Format; the first is the default.
inline constexpr std::array<const char*, 5> OutputFormatNames = {"mp3", "flac", "opus", "ogg",
                                                                 "wav"};
// The Opus bitrates offered, in kbps, and the default.
inline constexpr std::array<int32_t, 8> OpusBitRates = {32, 48, 64, 96, 128, 160, 192, 256};
inline constexpr int32_t DefaultOpusBitRate = 128;
// The Ogg Vorbis quality scale (-1 smallest to 10 best) and the default, about 160 kbps.
inline constexpr int32_t LowestVorbisQuality = -1;
inline constexpr int32_t HighestVorbisQuality = 10;
inline constexpr int32_t DefaultVorbisQuality = 5;
// The FLAC compression levels (0 fastest to 8 smallest) and the default.
inline constexpr int32_t HighestFlacLevel = 8;
inline constexpr int32_t DefaultFlacLevel = 5;

// The largest number of files converted at once a setting may ask for.
inline constexpr int32_t MaxJobsSetting = 256;

// The values of the sound quality setting: which engine changes tempo and pitch.
inline constexpr const char* QualityStandard = "standard";
inline constexpr const char* QualityHigh = "high";

// How much of the file a store reads.
enum class TSettingsPart {
  spAll,      // everything: the window, which restores its list and stores it again
  spOptions,  // only the single values: the command line, which never saves
};

class TConfiguration {
 public:
  // Loads the settings file at its standard place; a missing file gives an empty store.
  TConfiguration();
  // Loads the settings file at `fileName` (tests use a temporary folder). A file that
  // cannot be read (not a regular file, too large, no rights) gives an empty store, like
  // a missing one, and ReadProblem tells why; such a file is never replaced by Save.
  explicit TConfiguration(const std::string& fileName, TSettingsPart part = TSettingsPart::spAll);
  // The standard place, reading only `part`.
  explicit TConfiguration(TSettingsPart part);
  ~TConfiguration();
  TConfiguration(const TConfiguration&) = delete;
  TConfiguration& operator=(const TConfiguration&) = delete;

  // "<GenericConfigLocation>/lorvane/options.ini".
  static std::string DefaultFileName();
  const std::string& FileName() const { return FStorage->FileName(); }

  // 128 when the stored value is not one of BitRates, or not a number (noted).
  int32_t GetBitRate() const;
  void SetBitRate(int32_t value);
  // One of OutputFormatNames; "mp3" when missing or anything else.
  std::string GetFormat() const;
  void SetFormat(const std::string& value);
  // Each format's one quality: DefaultOpusBitRate when not one of OpusBitRates,
  // DefaultVorbisQuality and DefaultFlacLevel when outside their scales; a value that is
  // not a number reads as the default too (noted).
  int32_t GetOpusBitRate() const;
  void SetOpusBitRate(int32_t value);
  int32_t GetVorbisQuality() const;
  void SetVorbisQuality(int32_t value);
  int32_t GetFlacLevel() const;
  void SetFlacLevel(int32_t value);
  // True when missing, or neither a yes/no word nor a number (noted).
  bool GetCopyMp3Tag() const;
  void SetCopyMp3Tag(bool value);
  std::string GetDir() const;
  void SetDir(const std::string& value);
  bool GetDirAsSource() const;
  void SetDirAsSource(bool value);
  // DefaultFileNamePattern when missing or empty.
  std::string GetFileNamePattern() const;
  void SetFileNamePattern(const std::string& value);
  // QualityStandard or QualityHigh; QualityStandard when missing or anything else.
  std::string GetQuality() const;
  void SetQuality(const std::string& value);
  int32_t GetPitch() const;
  void SetPitch(int32_t value);
  // Cents added to the pitch. Never fails: a value that is not a number, or one outside
  // -MaxFineTuneCents..MaxFineTuneCents, reads as 0.
  int32_t GetFineTune() const;
  void SetFineTune(int32_t value);
  // The channels the preview plays and the runs save: stereo, left, right, mono,
  // no-centre or centre. Never fails: anything else reads as "stereo".
  std::string GetChannels() const;
  void SetChannels(const std::string& value);
  // The band focus's edges in Hz, 0 = off. Never fails: a value that is not a whole
  // number, an edge outside MinBandHz..MaxBandHz, and a low edge not below the high one
  // read as 0 (no band focus at that edge, or at both).
  int32_t GetBandLow() const;
  void SetBandLow(int32_t value);
  int32_t GetBandHigh() const;
  void SetBandHigh(int32_t value);
  int32_t GetRepeatType() const;
  void SetRepeatType(int32_t value);
  int32_t GetSectionBegin() const;
  void SetSectionBegin(int32_t value);
  int32_t GetSectionEnd() const;
  void SetSectionEnd(int32_t value);
  int32_t GetTempo() const;
  void SetTempo(int32_t value);
  // Files converted at once; 0 (the default, and what a negative value, one above
  // MaxJobsSetting or one that is not a number (noted) gives) means one per core.
  int32_t GetJobs() const;
  void SetJobs(int32_t value);

  // Section "Practice": the loop's pause and count-in and the speed trainer. Never fails: a
  // missing value, one that is not a number (0 or 1 for the switches) or one outside its
  // range reads as its default, quietly, each key on its own.
  TPracticeSettings GetPractice() const;
  void SetPractice(const TPracticeSettings& value);

  // Section "Window": the main window's place and the sizes of its parts, under names the
  // window state gives. Never fails: a missing key, or a value that is not a whole number
  // (not a boolean for the flags), reads as nothing.
  std::optional<int32_t> GetWindowInteger(const std::string& key) const;
  void SetWindowInteger(const std::string& key, int32_t value);
  std::optional<bool> GetWindowFlag(const std::string& key) const;
  void SetWindowFlag(const std::string& key, bool value);

  // Section "Keys": a command's key, stored under the command's name as the key bindings
  // (settings/KeyBindings.h) write it. Nothing when none is stored; the text as it is
  // (an empty text is "no key", which differs from none stored).
  std::optional<std::string> GetKey(const std::string& command) const;
  void SetKey(const std::string& command, const std::string& key);
  // Takes the stored key out: the command has its default again.
  void ResetKey(const std::string& command);

  // Appends the stored paths of the file list to `files` in list order; leaves it as it
  // was when none is stored. Only entries that exist are read, so a damaged Count costs
  // nothing.
  void GetFiles(std::vector<std::string>& files) const;
  // Stores `files` as the file list, removing the entries of a longer former list.
  void SetFiles(const std::vector<std::string>& files);

  // Writes the whole store to the file, making its folder when missing. On failure the
  // file keeps its former content whole, the store in memory is unchanged, and the result
  // is false with the reason in SaveProblem. A store that read only part of the file, or
  // found it unreadable, never writes it.
  bool Save();

  // Empty when the file was read or is missing; otherwise a sentence for the user saying
  // which file could not be read and why ("... is not a regular file").
  const std::string& ReadProblem() const { return FReadProblem; }
  // The sentences, for the user, about stored values that could not be read and were
  // replaced by their defaults since the last call ("'abc' is not a valid integer value
  // for Jobs in \"...\"; one file per core is converted at once"). Each key is noted
  // once in the store's life, however often it is read.
  std::vector<std::string> TakeReadNotes() const;
  // Why the last Save failed, as a sentence for the user; empty after a successful one.
  const std::string& SaveProblem() const { return FSaveProblem; }

 private:
  int32_t ReadInteger(const std::string& section, const std::string& key,
                      int32_t defaultValue) const;
  void WriteInteger(const std::string& section, const std::string& key, int32_t value);
  bool ReadBool(const std::string& section, const std::string& key, bool defaultValue) const;
  void WriteBool(const std::string& section, const std::string& key, bool value);
  std::string ReadString(const std::string& key, const std::string& defaultValue) const;
  // Both edges of the band focus as stored, each 0 when it cannot be one.
  std::pair<int32_t, int32_t> ReadBand() const;
  std::string BadValueText(const std::string& key, const std::string& text, const char* kind) const;
  // What `read` gives, or `defaultValue` when it throws EConvertError; the first time for
  // `key`, a note saying so and what `used` means.
  template <typename T, typename TRead>
  T ReadOrDefault(const std::string& key, T defaultValue, const std::string& used,
                  TRead read) const;

  std::unique_ptr<TIniFile> FStorage;
  TSettingsPart FPart = TSettingsPart::spAll;
  bool FReadable = true;
  std::string FReadProblem;
  std::string FSaveProblem;
  // Notes are a matter of telling, not of the settings: reading keeps its const.
  mutable std::vector<std::string> FReadNotes;
  mutable std::unordered_set<std::string> FNotedKeys;  // lowered key names
};

// The program's one settings store: made when the main window is created, before its
// controllers, and kept until the process ends. Only the main window's creation and its
// restore and store of the settings read it here; its controllers and the options dialog
// are given it.
extern std::unique_ptr<TConfiguration> Configuration;
