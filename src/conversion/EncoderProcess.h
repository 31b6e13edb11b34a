// The MP3 encoder as a child process, fed WAVE audio on its standard input.
//
// The program is started with an argument vector (never through a shell), so nothing in
// a path can change what runs. Writes wait while the encoder is busy, which paces the
// pull loop to the encoder's speed. Its standard error is drained on a thread of its own
// so it can never fill up and stall the encoder; the text is kept for messages. An
// encoder that hangs cannot hold its caller: a waiting write can be abandoned, and one
// that does not end after its input closed is killed after a grace time. The encoder
// runs in a process group of its own, so a terminal's Ctrl+C reaches only this program,
// which then ends the encoder in order.
//
// Threads: one thread uses an instance; the drain thread is internal.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// The encoder could not be started or did not do its job; what() says why.
class EEncoderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The command line as the user would read it: the quoted encoder path, the preset and
// bitrate, two spaces, the lone "-" for standard input and the quoted output path.
std::string BuildEncoderCommandLine(const std::string& encoderPath, int32_t bitRateKbps,
                                    const std::string& outputFile);
// The same words as an argument vector, as the encoder receives them. An output path
// that begins with "-" gets "./" in front, so it can never be read as an option.
std::vector<std::string> EncoderArguments(const std::string& encoderPath, int32_t bitRateKbps,
                                          const std::string& outputFile);

// A 44-byte WAVE header for 16-bit PCM whose length is unknown: the sizes say
// 0xFFFFFFFF, and the encoder reads until its input ends.
std::string WaveHeader(int sampleRate, int channels);

// Whether the open file `file` holds a whole output of the encoder; a full disk can cut
// the output without the encoder saying so.
enum class TOutputCheck {
  ocComplete,     // it begins with the info frame the encoder fills in last, whose byte
                  // count is the file's size
  ocWholeFrames,  // its frames are too small to hold that frame (low bitrates at low
                  // rates); it ends where a frame ends, which is all that can be told
  ocIncomplete,
};
TOutputCheck CheckEncoderOutput(int file);

class TEncoderProcess {
 public:
  // How long an encoder may take to end after its input was closed.
  inline static constexpr std::chrono::milliseconds DefaultStopGrace{5000};

  // Starts argv[0] with the arguments and writes the WAVE header. `inheritedFile`, when
  // not -1, is handed to the encoder under the same descriptor number (so that
  // "/proc/self/fd/N" names the same file in both processes). Throws EEncoderError when
  // the program cannot be started; nothing is left running then.
  TEncoderProcess(const std::vector<std::string>& argv, int sampleRate, int channels,
                  int inheritedFile = -1);
  // Stops the encoder if Stop was not called.
  ~TEncoderProcess();
  TEncoderProcess(const TEncoderProcess&) = delete;
  TEncoderProcess& operator=(const TEncoderProcess&) = delete;

  // Asked about every tenth of a second while a write waits for the encoder; false
  // abandons the write. Called on the writing thread.
  void SetWaitCheck(std::function<bool()> keepWaiting) { FKeepWaiting = std::move(keepWaiting); }
  void SetStopGrace(std::chrono::milliseconds grace) { FStopGrace = grace; }

  // Hands PCM to the encoder, waiting until it is taken. False when the encoder no
  // longer reads its input (it has ended), or the wait was abandoned (Abandoned()); the
  // data is then lost.
  bool Write(const void* data, size_t bytes);
  bool Abandoned() const { return FAbandoned; }
  // Closes the encoder's input, waits for it to end (killing it when it takes longer
  // than the grace time) and returns its exit code (128 + signal number when a signal
  // ended it). Later calls return the same code.
  int Stop();
  // The signal that ended the encoder, 0 when it exited by itself.
  int TermSignal() const { return FTermSignal; }
  // True when the encoder did not end in its grace time and was killed by us.
  bool KilledAfterGrace() const { return FKilledAfterGrace; }
  // How the encoder ended, for messages: "ended with code 1", "was killed by signal 9".
  std::string EndDescription() const;

  // Everything the encoder wrote to its standard error and output; complete after Stop.
  const std::string& Messages() const { return FMessages; }
  // The last few non-empty lines of Messages(), joined by " ", for one-line reports.
  std::string LastMessages() const;

 private:
  void CloseInput();
  void Reap(std::chrono::milliseconds grace);

  pid_t FPid = -1;
  int FInput = -1;
  int FExitCode = -1;
  int FTermSignal = 0;
  bool FKilledAfterGrace = false;
  bool FAbandoned = false;
  std::chrono::milliseconds FStopGrace = DefaultStopGrace;
  std::function<bool()> FKeepWaiting;
  std::string FMessages;
  std::thread FDrain;
};
