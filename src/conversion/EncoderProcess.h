// The MP3 encoder as a child process, fed WAVE audio on its standard input.
//
// The program is started with an argument vector (never through a shell), so nothing in
// a path can change what runs. Writes block while the encoder is busy, which paces the
// pull loop to the encoder's speed. Its standard error is drained on a thread of its own
// so it can never fill up and stall the encoder; the text is kept for messages.
//
// Threads: one thread uses an instance; the drain thread is internal.
#pragma once

#include <sys/types.h>

#include <cstdint>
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

class TEncoderProcess {
 public:
  // Starts argv[0] with the arguments and writes the WAVE header. Throws EEncoderError
  // when the program cannot be started.
  TEncoderProcess(const std::vector<std::string>& argv, int sampleRate, int channels);
  // Stops the encoder if Stop was not called.
  ~TEncoderProcess();
  TEncoderProcess(const TEncoderProcess&) = delete;
  TEncoderProcess& operator=(const TEncoderProcess&) = delete;

  // Hands PCM to the encoder, blocking until it is taken. False when the encoder no
  // longer reads its input (it has ended); the data is then lost.
  bool Write(const void* data, size_t bytes);
  // Closes the encoder's input, waits for it to end and returns its exit code (128 +
  // signal number when a signal ended it). Later calls return the same code.
  int Stop();

  // Everything the encoder wrote to its standard error and output; complete after Stop.
  const std::string& Messages() const { return FMessages; }
  // The last few non-empty lines of Messages(), joined by " ", for one-line reports.
  std::string LastMessages() const;

 private:
  void CloseInput();

  pid_t FPid = -1;
  int FInput = -1;
  int FExitCode = -1;
  std::string FMessages;
  std::thread FDrain;
};
