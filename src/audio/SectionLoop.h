// A section played over and over, as a playing channel's decoding thread produces it.
//
// Each pass is the section decoded afresh from its begin, exactly as many frames as the
// section lasts at the tempo in force (rounded once per pass, so the period never drifts).
// Where one pass runs straight into the next, the audio decoded just past the section's
// end fades out over the next pass's first FadeSeconds while that fades in: the seam
// carries no gap and no step, and takes nothing from the period. Where an engine changes
// tempo or pitch, the next pass may start up to AlignSeconds before the begin, where it
// best continues what fades out (the engine's output wanders around the source's time by
// more than that anyway). Between passes stand
// the options' silence and count-in: clicks at the music's beat scaled by the tempo, the
// first count-in after the start led in by a faint sound that wakes wireless earphones.
// A pass that silence follows fades out over its last FadeSeconds, one after silence
// fades in over its first; the silence itself is exact to the frame.
//
// Every frame produced is described (TLoopFrame), so that the channel can start again
// from any frame it holds when the tempo, pitch or options change.
//
// Threads: the thread that reads the tempo stream (the channel's decoding thread) only.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "audio/LoopOptions.h"

class TTempoStream;

// Where a produced frame stands in the loop.
struct TLoopFrame {
  int64_t Source = 0;  // the source frame reached once the frame has played
  uint32_t Pass = 0;   // 1 for the first pass; 0 for a frame outside a loop
  // >= 0: frames into the lead-in before the pass's audio (the gap, the count-in);
  // < 0: -1 - frames into the pass's audio.
  int64_t At = 0;
};

class TSectionLoop {
 public:
  // The seam's crossfade, and the fades at an edge of silence.
  static constexpr double FadeSeconds = 0.008;
  // How long the faint sound runs before the first click.
  static constexpr double WakeSeconds = 0.4;
  static constexpr double ClickSeconds = 0.02;
  // How far before its begin a pass may start, to join the seam in phase.
  static constexpr double AlignSeconds = 0.005;
  // The options' bounds: more clicks count in with MostClicks, a longer gap is MostGapMs,
  // a beat outside these is taken for one not known (no clicks).
  static constexpr int MostClicks = 8;
  static constexpr uint32_t MostGapMs = 10000;
  static constexpr double LeastBeatsPerMinute = 20, MostBeatsPerMinute = 400;

  // Plays source frames [begin, end) of `tempo`'s source, which must outlive the loop.
  TSectionLoop(TTempoStream& tempo, int64_t beginFrame, int64_t endFrame,
               const TLoopOptions& options);

  // The source frames the loop may go back to: those of the pass produced and of the
  // passes to come.
  int64_t Begin() const { return std::min(FBegin, FNextBegin); }
  int64_t End() const { return std::max(FEnd, FNextEnd); }
  const TLoopOptions& Options() const { return FOptions; }
  // Source frames [begin, end) for the passes whose audio has not begun (taken up at the
  // next ResumeAt or pass); a pass already begun plays on to its own end.
  void SetSpan(int64_t beginFrame, int64_t endFrame);

  // From the first pass's start (its lead-in, if it has one).
  void Start();
  // Goes on from the frame `at` describes, with `options` and the tempo stream's settings
  // now in force: in a lead-in, at its offset in the lead-in planned anew; in a pass's
  // audio, at `at.Source` decoded afresh, the pass ending where the section ends.
  void ResumeAt(const TLoopFrame& at, const TLoopOptions& options);
  // The frame Produce gives next, as it will describe it.
  TLoopFrame Next() const;
  // Fills `frames` frames in the tempo stream's channel layout and describes each in
  // `marks`. Fewer only when the section gives no audio at all (nothing to loop).
  int Produce(int16_t* out, int frames, TLoopFrame* marks);

 private:
  void PlanPass(uint32_t pass);
  void BeginAudio(int64_t from, int64_t framesDone);
  void EndAudio();
  // Reads the pass's start from `before` source frames ahead of its begin (`start`) and
  // picks the frame to play it from.
  void Align(int64_t start, int64_t before);
  int ProduceLeadIn(int16_t* out, int frames, TLoopFrame* marks);
  int ProduceAudio(int16_t* out, int frames, TLoopFrame* marks);
  // Source frames per output frame at the tempo stream's settings.
  double Ratio() const;
  // Whether a pass is preceded by silence under the options.
  bool HasLeadIn(uint32_t pass) const;
  bool CountsIn(uint32_t pass) const;

  struct TSpan {
    uint32_t Pass = 0;
    int64_t Begin = 0, End = 0;
  };

  TTempoStream& FTempo;
  // The span of the pass produced, and of the passes to come.
  int64_t FBegin, FEnd, FNextBegin, FNextEnd;
  // The spans of the last passes begun, for a ResumeAt in one of them.
  std::array<TSpan, 4> FSpans{};
  TLoopOptions FOptions;
  int FRate, FChannels, FFadeFrames;
  std::vector<double> FFadeCurve;              // the gain of a fade's frames coming in
  std::vector<int16_t> FClickHigh, FClickLow;  // the first beat's click, the others'

  uint32_t FPass = 1;
  bool FInAudio = false;
  bool FDead = false;  // the section gave no audio: nothing more to produce
  // The lead-in: its length, where the gap ends and the clicks start, the beat.
  int64_t FLeadIn = 0, FLeadAt = 0, FGap = 0, FWake = 0, FClickStart = 0;
  int FClicks = 0;
  double FBeat = 0;
  // The pass's audio.
  int64_t FPassFrames = 0, FAudioAt = 0;
  float FRatioTempo = 0;
  bool FFadeIn = false, FFadeOut = false, FDry = false;
  // The audio decoded past the previous pass's end, fading out over this pass's start.
  std::vector<int16_t> FTail;
  int FTailFrames = 0;
  // The pass's start read ahead (Align): what is left of it to play from FAheadAt, and
  // the source frame of its first frame and the source frames per frame.
  std::vector<int16_t> FAhead;
  int FAheadAt = 0, FAheadFrames = 0;
  double FAheadSource = 0, FAheadRatio = 1;
};
