/*
 * Wraps a source as a stream of one section. OpenSection turns the section's milliseconds into
 * frames, checks them against the source's length and seeks the source to the section's begin.
 * TSectionStream then offsets every position by the begin's bytes and stops reads at the section's
 * end.
 */
#include "conversion/SectionStream.h"

#include <algorithm>
#include <cmath>

namespace {

class TSectionStream : public TAudioStream {
 public:
  TSectionStream(TAudioStreamPtr source, int64_t beginFrame, int64_t frames)
      : FSource(std::move(source)),
        FBegin(beginFrame * FSource->BytesPerFrame()),
        FLength(frames * FSource->BytesPerFrame()) {
    SetFlags(FSource->Flags());
  }

  int SampleRate() const override { return FSource->SampleRate(); }
  int Channels() const override { return FSource->Channels(); }
  int64_t GetLength() const override { return FLength; }
  int64_t GetPosition() const override {
    // Positions are the source's minus the begin, clamped so that a source outside the section
    // reports 0 or the full length.
    return std::clamp<int64_t>(FSource->GetPosition() - FBegin, 0, FLength);
  }
  bool SetPosition(int64_t bytes) override {
    if (bytes < 0 || bytes > FLength) return false;
    return FSource->SetPosition(FBegin + bytes);
  }
  int GetData(void* buffer, int bytes) override {
    const int64_t left = FLength - GetPosition();
    const int bpf = BytesPerFrame();
    // Reads take whole frames and never go past the end: asking for 1000 bytes with 4-byte frames
    // and 600 left reads 600.
    const int want = static_cast<int>(std::min<int64_t>(bytes / bpf * bpf, left));
    return want > 0 ? FSource->GetData(buffer, want) : 0;
  }
  int64_t DecodeErrors() const override { return FSource->DecodeErrors(); }
  bool EndedEarly() const override { return FSource->EndedEarly(); }
  int64_t DecodedLength() const override {
    const int64_t decoded = FSource->DecodedLength();
    // A −1 from the source is passed on unchanged; any other decoded length is counted from the
    // section's begin.
    return decoded < 0 ? -1 : std::clamp<int64_t>(decoded - FBegin, 0, FLength);
  }

 private:
  TAudioStreamPtr FSource;
  int64_t FBegin;   // source bytes before the section
  int64_t FLength;  // the section's bytes
};

}  // namespace

int64_t SectionFrame(int64_t ms, int sampleRate) {
  // Rounds to the nearest frame: 1 ms at 44100 Hz gives (44100 + 500) / 1000 = 44.
  return (ms * sampleRate + 500) / 1000;
}

TAudioStreamPtr OpenSection(TAudioStreamPtr source, const TSectionMs& section) {
  const int rate = source->SampleRate();
  const int bpf = source->BytesPerFrame();
  const int64_t sourceFrames = source->GetLength() / bpf;
  const int64_t begin = SectionFrame(section.BeginMs, rate);
  const int64_t end = SectionFrame(section.EndMs, rate);
  if (end > sourceFrames)
    throw ESectionError("the section " + SectionDisplayText(section) +
                        " ends after the end of the file (" +
                        SectionTimeDisplayText(sourceFrames * 1000 / std::max(rate, 1)) + ")");
  if (end <= begin) throw ESectionError("the section " + SectionDisplayText(section) + " is empty");
  if (!source->SetPosition(begin * bpf))
    throw ESectionError("the file cannot be read from the section's begin (" +
                        SectionDisplayText(section) + ")");
  return std::make_unique<TSectionStream>(std::move(source), begin, end - begin);
}

int64_t SectionOutputFrames(int64_t sectionFrames, int32_t tempoPercent) {
  // A faster tempo gives fewer frames: 44100 frames at +50 give 44100 / 1.5 = 29400.
  return std::llround(static_cast<double>(sectionFrames) / (1.0 + tempoPercent / 100.0));
}
