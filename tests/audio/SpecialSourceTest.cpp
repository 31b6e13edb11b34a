// Sources that are no regular files, and MIDI files that would play for years: refused at
// once with a message that says why, by every way a file is opened (the list's
// measuring, the preview, the converter).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "audio/AudioStream.h"
#include "audio/MidiStream.h"
#include "audio/Player.h"
#include "filelist/MeasureAudioFile.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"
#include "util/RegularFile.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* NotRegular = "Can't open file: not a regular file.(2)";

// Names that look like audio but are a FIFO (which would block its reader until a writer
// comes) or a device (which never ends).
std::vector<std::string> SpecialSources(const TTempDir& dir) {
  std::vector<std::string> paths;
  for (const char* name : {"fifo.mp3", "fifo.wma", "fifo.mid", "fifo"}) {
    paths.push_back(dir / name);
    EXPECT_EQ(mkfifo(paths.back().c_str(), 0600), 0);
  }
  paths.push_back(dir / "zero.flac");
  fs::create_symlink("/dev/zero", paths.back());
  for (const char* device : {"/dev/zero", "/dev/urandom", "/dev/null"}) paths.push_back(device);
  paths.push_back(dir / "folder.wav");
  fs::create_directory(paths.back());
  return paths;
}

// Every way of opening a source (the two stream kinds, measuring, the player) refuses
// `path` as a file that cannot be opened, with `message`.
void ExpectEveryOpenerRefuses(const std::string& path, TPlayer& player, const char* message) {
  const std::function<void()> opens[] = {
      [&] { OpenAudioStream(path, 0); },
      [&] { OpenAudioStream(path, STREAM_DECODE); },
      [&] { MeasureAudioFile(path); },
      [&] { player.Open(path); },
  };
  for (const auto& open : opens) {
    try {
      open();
      ADD_FAILURE() << "opened";
    } catch (const EAudioError& e) {
      EXPECT_EQ(e.Code(), AUDIO_ERROR_FILEOPEN);
      EXPECT_STREQ(e.what(), message);
    }
  }
}

TEST(SpecialSource, EveryOpenerRefusesWhatIsNoRegularFile) {
  TTempDir dir;
  TPlayer player;
  for (const std::string& path : SpecialSources(dir)) {
    SCOPED_TRACE(path);
    ExpectEveryOpenerRefuses(path, player, NotRegular);
  }
  // A missing file keeps its plain message.
  try {
    OpenAudioStream(dir / "missing.mp3", 0);
    ADD_FAILURE() << "opened";
  } catch (const EAudioError& e) {
    EXPECT_STREQ(e.what(), "Can't open file.(2)");
  }
}

// A source that answers "try again" is waited for within a limit, counted in waits
// without a byte between them; a source that ends or fails is not waited for at all.
TEST(SpecialSource, AReadThatMakesNoProgressEndsWithinItsLimit) {
  constexpr int Again = -2;  // the script's word for "EAGAIN"
  constexpr int Interrupted = -3;
  struct TCase {
    const char* Name;
    std::vector<int> Answers;  // bytes per call, 0 the end, -1 EIO; the last one repeats
    int64_t Result;
    bool Stalled;
    int Waits;
  };
  const TStallLimit limit{4, 50};
  const std::vector<int> slow = {Again, Again, Again, Again, 2, Again, Again, Again, Again, 2};
  const TCase cases[] = {
      {"never a byte", {Again}, -1, true, 4},
      {"a byte, then never again", {3, Again}, -1, true, 4},
      {"slow but steady", slow, 4, false, 8},
      {"interrupted", {Interrupted, Interrupted, 4}, 4, false, 0},
      {"an error", {-1}, -1, false, 0},
      {"the end", {1, 0}, 1, false, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    size_t call = 0;
    int waits = 0;
    const TReadOnce readOnce = [&](char* buffer, int64_t bytes, int64_t) -> int64_t {
      const int answer = c.Answers[std::min(call++, c.Answers.size() - 1)];
      if (answer < 0) {
        errno = answer == Again ? EAGAIN : answer == Interrupted ? EINTR : EIO;
        return -1;
      }
      const int64_t n = std::min<int64_t>(answer, bytes);
      std::memset(buffer, 'x', static_cast<size_t>(n));
      return n;
    };
    const TWaitForData wait = [&](int milliseconds) {
      EXPECT_EQ(milliseconds, limit.SliceMs);
      ++waits;
    };
    char buffer[4];
    bool stalled = false;
    errno = 0;
    const int64_t result = ReadWithStallLimit(readOnce, wait, buffer, 4, 0, limit, stalled);
    const int error = errno;
    EXPECT_EQ(result, c.Result);
    EXPECT_EQ(stalled, c.Stalled);
    EXPECT_EQ(waits, c.Waits);
    // Never "try again" for the caller: FFmpeg would ask again without end.
    if (c.Result < 0) {
      EXPECT_EQ(error, EIO);
    }
  }
}

// /proc/kmsg is a regular file by its type whose non-blocking reads answer "try again"
// until the kernel logs something. Every way a file is opened ends with "not readable"
// after a bounded wait instead of reading forever. Reading it takes the kernel's pending
// messages, so the test runs only where it may read them (as root).
TEST(SpecialSource, ASourceThatNeverYieldsDataIsNotReadable) {
  const std::string kmsg = "/proc/kmsg";
  {
    TRegularFile file;
    if (file.Open(kmsg) != TRegularFile::TOpenResult::orOpened) {
      GTEST_SKIP() << kmsg << " cannot be read here";
    }
  }
  TPlayer player;
  ExpectEveryOpenerRefuses(kmsg, player, "Can't open file: not readable.(2)");
  // The file stays not readable: it is not waited for again.
  TRegularFile file;
  ASSERT_EQ(file.Open(kmsg), TRegularFile::TOpenResult::orOpened);
  std::string content;
  char byte = 0;
  while (file.ReadAt(&byte, 1, 0) == 1) {
  }
  EXPECT_TRUE(file.Stalled());
  const TRegularFile copy = file.Duplicate();
  EXPECT_EQ(copy.ReadAt(&byte, 1, 0), -1);
  EXPECT_FALSE(file.ReadAll(content, 1 << 20));
  EXPECT_EQ(file.ErrorText(), "not readable");
}

// Writes a format 0 MIDI file of one track at division 1 (one tick a quarter note) and
// the slowest tempo (16.777215 s a quarter): one note lasting `delta` ticks.
std::string SlowMidi(const TTempDir& dir, const std::string& name, std::string delta) {
  std::string track = std::string("\x00\xFF\x51\x03\xFF\xFF\xFF", 7) +  // slowest tempo
                      std::string("\x00\x90\x3C\x40", 4) + delta +      // note on
                      std::string("\x80\x3C\x40", 3) +                  // note off
                      std::string("\x00\xFF\x2F\x00", 4);               // end of track
  const auto size = static_cast<uint32_t>(track.size());
  std::string file = std::string("MThd\x00\x00\x00\x06\x00\x00\x00\x01\x00\x01", 14) + "MTrk";
  for (int shift : {24, 16, 8, 0}) file += static_cast<char>((size >> shift) & 0xFF);
  file += track;
  WriteFile(dir / name, file);
  return dir / name;
}

TEST(SpecialSource, MidiLongerThanADayIsRefused) {
  TTempDir dir;
  // The largest delta time a file can hold: 142 years in 44 bytes.
  const std::string runaway = SlowMidi(dir, "runaway.mid", "\xFF\xFF\xFF\x7F");
  EXPECT_LE(fs::file_size(runaway), 48u);
  for (const auto& open : std::vector<std::function<void()>>{
           [&] { OpenAudioStream(runaway, STREAM_DECODE); }, [&] { MeasureAudioFile(runaway); }}) {
    try {
      open();
      ADD_FAILURE() << "a MIDI file of 142 years was opened";
    } catch (const EAudioError& e) {
      EXPECT_EQ(e.Code(), AUDIO_ERROR_FILEFORM);
      EXPECT_STREQ(e.what(), "Can't open file: the MIDI file plays longer than 24 hours.(41)");
    }
  }

  // Just under a day is a MIDI file like any other: 4935 quarters of 16.777215 s.
  const std::string day = SlowMidi(dir, "almost-a-day.mid", "\xA6\x47");
  const TAudioStreamPtr stream = OpenAudioStream(day, STREAM_DECODE);
  EXPECT_NEAR(stream->Bytes2Seconds(stream->GetLength()), 4935 * 16.777215, 0.01);
  EXPECT_TRUE(stream->SetPosition(stream->GetLength() / 2));
  EXPECT_TRUE(stream->SetPosition(stream->GetLength()));
  EXPECT_LT(MeasureAudioFile(day).Seconds, TMidiStream::MaxSeconds);
}

// The converter as a user runs it, with a FIFO for its settings file too: the good file
// is converted, every other one named with its reason, nothing hangs.
TEST(SpecialSource, TheConverterNamesEachRefusedSource) {
  const fs::path program = fs::read_symlink("/proc/self/exe").parent_path() / "lorvane-convert";
  ASSERT_TRUE(fs::exists(program));
  TTempDir dir;
  fs::create_directories(dir.Path() / "config/lorvane");
  ASSERT_EQ(mkfifo((dir / "config/lorvane/options.ini").c_str(), 0600), 0);
  const std::string good = dir / "good.wav";
  fs::copy_file(ToneFixture("tone-1s.wav", 1.0), good);
  const std::string fifo = dir / "fifo.mp3";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string runaway = SlowMidi(dir, "runaway.mid", "\xFF\xFF\xFF\x7F");
  // A file cut in the middle makes FFmpeg log its complaints.
  const std::string whole = ReadFile(ToneFixture("tone-3s.flac", 3.0));
  const std::string cut = dir / "cut.flac";
  WriteFile(cut, whole.substr(0, whole.size() / 2) + std::string(4096, '\x5a'));

  TChildOptions options;
  options.Set = {"XDG_CONFIG_HOME=" + (dir / "config")};
  options.Output = options.Errors = TChildStream::File;
  options.OutputFile = dir / "stdout";
  options.ErrorsFile = dir / "stderr";
  TChildProcess converter(
      {program.string(), "--output-dir", dir / "out", good, fifo, "/dev/zero", runaway, cut},
      options);
  ASSERT_TRUE(converter.Started());
  const std::optional<TChildExit> end = converter.Wait();

  const std::string out = ReadFile(dir / "stdout");
  const std::string err = ReadFile(dir / "stderr");
  ASSERT_TRUE(end && end->Exited());
  EXPECT_EQ(end->Code, 1) << err;
  EXPECT_EQ(out.rfind((dir / "out/good_+0%.mp3") + "\n", 0), 0u) << out << err;
  EXPECT_NE(err.find("options.ini\" cannot be read (not a regular file)"), std::string::npos)
      << err;
  EXPECT_NE(err.find("\"" + fifo + "\": " + NotRegular), std::string::npos) << err;
  EXPECT_NE(err.find("\"/dev/zero\": " + std::string(NotRegular)), std::string::npos) << err;
  EXPECT_NE(err.find("longer than 24 hours"), std::string::npos) << err;
  // Only our own words: no library's log line reaches the terminal.
  for (const char* raw : {" @ 0x", "[SWR]", "TagLib:", "fluidsynth:"})
    EXPECT_EQ(err.find(raw), std::string::npos) << err;
  EXPECT_TRUE(fs::is_fifo(dir / "config/lorvane/options.ini"));
}

}  // namespace
