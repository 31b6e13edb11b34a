// One source file in, one output file out in the run's format (MP3, FLAC, Opus, Ogg
// Vorbis or WAV; see TOutputEncoder), with the run's tempo and pitch change applied; or
// only a section of the source, which the source seeks to, giving exactly the section's
// length at the tempo (see SectionStream.h).
//
// The processed audio is pulled in blocks of 10000 bytes on the calling thread and handed
// to the encoder; after every block the progress is counted and the stop flag is
// tested.
// The encoder writes a hidden temporary file of the output folder, the tags go into it,
// and only then is it published under its name (see TOutputFile), so a failure, an abort
// or a crash never leaves a partial file under a final name.
// Threads: one converter converts on one thread at a time, never a window's: in the
// program that is a worker of TConversionQueue, each worker with a converter of its own.
// The stop and abort requests and their queries may come from any thread; so may the
// record of write failures, which the workers of a run share.
#pragma once

#include <sys/types.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "conversion/OutputConfig.h"
#include "conversion/OutputFile.h"
#include "conversion/TagManager.h"

class TTempoStream;
struct TEncodeFailure;

// Where a conversion reports how far it has come; counts are bytes of processed audio.
class TConversionProgress {
 public:
  virtual ~TConversionProgress() = default;
  // A file starts; `fileBytes` is the amount it is expected to give.
  virtual void StartFile(const std::string& fileName, int64_t fileBytes) = 0;
  // `bytes` more have been pulled.
  virtual void AddProgress(int64_t bytes) = 0;
};

// A file could not be converted: the encoder did not do its job, or the output could not
// be written; the message names the file and says why. Nothing was published.
class EConversionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What became of one source.
struct TConvertResult {
  std::string Source;
  std::string Output;    // the published path; empty when nothing was published
  bool Stopped = false;  // a stop ended it early: the output holds the audio up to there
  bool Aborted = false;  // an abort ended it: nothing was published
  // The output's audio: how long what was encoded plays, and how long the whole source
  // would have played at the run's tempo (the two differ after a stop).
  double SavedSeconds = 0;
  double FullSeconds = 0;
  // The source's decoding met damaged data or ended short of the source's length; the
  // output holds what could be decoded.
  bool Damaged = false;
  double DecodedSeconds = 0;
  double LengthSeconds = 0;
  int64_t DecodeErrors = 0;
  TTagCopyReport Tags;  // what the tag copy left out, when it ran
};

// What a damaged source gave, in words: "decoded 12.4 s of 20.0 s", or how many damaged
// parts were left out.
std::string DamageDescription(const TConvertResult& result);

// The system's reasons for failed writes into the outputs of one run, by file system.
// The encoder's words say only that its write failed ("Error writing mp3 output"), and the
// check made afterwards can find room again when another file's failure has freed its
// partial output meanwhile; the reason found by the file that failed first is then the
// reason. Any thread.
class TWriteFailures {
 public:
  using TClock = std::chrono::steady_clock;
  void Record(dev_t device, int reason);
  // The last reason recorded for `device` at or after `since`; 0 when none.
  int Since(dev_t device, TClock::time_point since) const;

 private:
  struct TEntry {
    dev_t Device;
    int Reason;
    TClock::time_point When;
  };
  mutable std::mutex FLock;
  std::vector<TEntry> FEntries;  // one per file system
};

class TFileConverter {
 public:
  inline static constexpr int EncodeBlockBytes = 10000;

  // `progress` may be null; it is not owned, and is called on the converting thread.
  TFileConverter(const TOutputConfig& config, std::string encoderPath,
                 TConversionProgress* progress);

  // Converts one file to `outputFile`, or, when something took that name before the
  // output was complete, to `nextName`'s choice (numbered "(1)", "(2)"... without it).
  // Throws EAudioError (nothing made) when the source cannot be opened, EConversionError
  // when the output cannot be made, written or published, or the encoder cannot be
  // started, ends with an error or leaves an incomplete output. After a stop the output
  // holds the audio up to that point; after an abort nothing is published.
  TConvertResult ConvertFile(const std::string& sourceFile, const std::string& outputFile,
                             const TOutputFile::TNextName& nextName = {});

  // Asks the conversion to end after the current block, keeping what was encoded. Lasts
  // for the converter's life.
  void RequestStop() { FStopRequested = true; }
  bool StopRequested() const { return FStopRequested || FAbortRequested; }
  // Asks the conversion to end as soon as it can, publishing nothing of the current file
  // (a signal to a program without windows). Lasts for the converter's life.
  void RequestAbort() { FAbortRequested = true; }
  bool AbortRequested() const { return FAbortRequested; }

  // The record this converter shares with the others of its run; null (the default) for
  // one of its own. Not owned; set before the first file.
  void SetWriteFailures(TWriteFailures* failures) {
    FWriteFailures = failures ? failures : &FOwnWriteFailures;
  }

  const TOutputConfig& Config() const { return FOutputConfig; }
  const std::string& EncoderPath() const { return FEncoderPath; }

 private:
  // The message for an encoding that failed: the system's reason for a failed write, or
  // what OutputFailure makes of the encoder's words.
  std::string FailureMessage(const std::string& sourceFile, const TOutputFile& output,
                             const TEncodeFailure& failure,
                             TWriteFailures::TClock::time_point started);
  // Sets the result's Stopped, SavedSeconds and FullSeconds.
  void EncodeStream(TTempoStream& stream, const std::string& sourceFile, TOutputFile& output,
                    TConvertResult& result);
  // The message for a failed encoding: the system's reason when writing the output is
  // what failed (now, or for another file of the run on the same file system since
  // `started` when the encoder said its write failed), else `encoderMessage`.
  std::string OutputFailure(const std::string& sourceFile, const TOutputFile& output,
                            const std::string& encoderMessage, const std::string& encoderWords,
                            TWriteFailures::TClock::time_point started);

  TOutputConfig FOutputConfig;
  std::string FEncoderPath;
  TConversionProgress* FProgress;
  std::atomic<bool> FStopRequested = false;
  std::atomic<bool> FAbortRequested = false;
  TWriteFailures FOwnWriteFailures;
  TWriteFailures* FWriteFailures = &FOwnWriteFailures;
  // Whole 16-bit samples, so the stream may write them aligned.
  std::array<int16_t, EncodeBlockBytes / 2> FEncodeBuffer{};
};
