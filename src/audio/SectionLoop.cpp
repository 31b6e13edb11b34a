#include "audio/SectionLoop.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "audio/TempoStream.h"

namespace {

// A click stands out of any music: a short burst high in the range where the ear is
// keenest, decaying fast enough that the beat it marks is its very first frame.
constexpr double ClickLevel = 0.55 * 32767;
constexpr double ClickDecaySeconds = 0.004;
constexpr double AccentHertz = 2000, BeatHertz = 1500;
// Loud enough for earphones that sleep through digital silence, too faint to be noticed.
constexpr double WakeLevel = 0.003 * 32767;
constexpr double WakeHertz = 150;

std::vector<int16_t> MakeClick(int rate, double hertz) {
  const int frames = static_cast<int>(TSectionLoop::ClickSeconds * rate);
  std::vector<int16_t> click(static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    click[static_cast<size_t>(i)] =
        static_cast<int16_t>(std::lrint(ClickLevel * std::sin(2 * std::numbers::pi * hertz * t) *
                                        std::exp(-t / ClickDecaySeconds)));
  }
  return click;
}

int16_t Saturate(double v) {
  return static_cast<int16_t>(std::lrint(std::clamp(v, -32768.0, 32767.0)));
}

}  // namespace

TSectionLoop::TSectionLoop(TTempoStream& tempo, int64_t beginFrame, int64_t endFrame,
                           const TLoopOptions& options)
    : FTempo(tempo),
      FBegin(beginFrame),
      FEnd(std::max(beginFrame, endFrame)),
      FNextBegin(FBegin),
      FNextEnd(FEnd),
      FOptions(options),
      FRate(tempo.SampleRate()),
      FChannels(tempo.Channels()),
      FFadeFrames(std::max(1, static_cast<int>(FadeSeconds * FRate))),
      FClickHigh(MakeClick(FRate, AccentHertz)),
      FClickLow(MakeClick(FRate, BeatHertz)),
      FTail(static_cast<size_t>(FFadeFrames * FChannels)) {
  // A raised cosine: it starts and ends flat, so the fade adds no slope of its own where
  // one sound still stands alone.
  FFadeCurve.resize(static_cast<size_t>(FFadeFrames));
  for (int i = 0; i < FFadeFrames; ++i)
    FFadeCurve[static_cast<size_t>(i)] =
        0.5 - 0.5 * std::cos(std::numbers::pi * (i + 1) / (FFadeFrames + 1));
}

double TSectionLoop::Ratio() const {
  const double tempo = 1.0 + FTempo.GetTempo() / 100.0;
  return tempo * FTempo.Source().SampleRate() / FRate;
}

bool TSectionLoop::CountsIn(uint32_t pass) const {
  return FOptions.CountInClicks > 0 && FOptions.BeatsPerMinute >= LeastBeatsPerMinute &&
         FOptions.BeatsPerMinute <= MostBeatsPerMinute && (pass == 1 || FOptions.CountInEveryPass);
}

bool TSectionLoop::HasLeadIn(uint32_t pass) const {
  return (pass > 1 && FOptions.GapMs > 0) || CountsIn(pass);
}

void TSectionLoop::Start() {
  FDead = false;
  FTailFrames = 0;
  PlanPass(1);
}

void TSectionLoop::PlanPass(uint32_t pass) {
  FPass = pass;
  FInAudio = false;
  FLeadAt = 0;
  FGap =
      pass > 1
          ? static_cast<int64_t>(std::llround(std::min(FOptions.GapMs, MostGapMs) / 1000.0 * FRate))
          : 0;
  FClicks = CountsIn(pass) ? std::min(FOptions.CountInClicks, MostClicks) : 0;
  // The beat is the music's, so it follows the tempo the music plays at.
  FBeat =
      FClicks > 0 ? 60.0 / FOptions.BeatsPerMinute / (1.0 + FTempo.GetTempo() / 100.0) * FRate : 0;
  FWake = FClicks > 0 && pass == 1 ? static_cast<int64_t>(std::llround(WakeSeconds * FRate)) : 0;
  FClickStart = FGap + FWake;
  FLeadIn = FClickStart + std::llround(FClicks * FBeat);
}

void TSectionLoop::SetSpan(int64_t beginFrame, int64_t endFrame) {
  FNextBegin = beginFrame;
  FNextEnd = std::max(beginFrame, endFrame);
}

void TSectionLoop::BeginAudio(int64_t from, int64_t framesDone) {
  FInAudio = true;
  if (framesDone == 0) {
    // A pass begins: with the span asked for last, kept for going back into it.
    FBegin = FNextBegin;
    FEnd = FNextEnd;
    from = FBegin;
    FSpans[FPass % FSpans.size()] = {FPass, FBegin, FEnd};
  }
  from = std::clamp(from, FBegin, FEnd);
  // Where the pass follows straight on from the last, it may start a little before its
  // begin, where its audio best continues what fades out: two unrelated phases of the same
  // sound crossfaded make a step larger than the sound's own. Its length stays the
  // section's, so the period does not move.
  // Only where an engine changes tempo or pitch: its output wanders around the source's
  // time by more than that anyway, while the plain source keeps the period to the frame.
  const bool stretched = FTempo.GetTempo() != 0 || FTempo.GetPitch() != 0;
  const int64_t before = framesDone == 0 && FTailFrames > 0 && stretched
                             ? std::min<int64_t>(from, std::llround(AlignSeconds * FRate * Ratio()))
                             : 0;
  FAheadAt = FAheadFrames = 0;
  if (!FTempo.RestartAt(from - before)) {
    FDead = true;
    return;
  }
  FRatioTempo = FTempo.GetTempo();
  FAudioAt = framesDone;
  FPassFrames = framesDone + std::llround(static_cast<double>(FEnd - from) / Ratio());
  if (before > 0) Align(from - before, before);
  // The very first pass starts as a section does; every other one after silence or
  // through the crossfade.
  FFadeIn = FPass > 1 || FLeadIn > 0;
  FFadeOut = HasLeadIn(FPass + 1);
  FDry = false;
}

void TSectionLoop::Align(int64_t start, int64_t before) {
  const double ratio = Ratio();
  const int lead = static_cast<int>(std::llround(static_cast<double>(before) / ratio));
  const int want = lead + FFadeFrames;
  FAhead.resize(static_cast<size_t>(want * FChannels));
  const int bpf = FTempo.BytesPerFrame();
  while (FAheadFrames < want) {
    const int got =
        FTempo.GetData(FAhead.data() + FAheadFrames * FChannels, (want - FAheadFrames) * bpf) / bpf;
    if (got == 0) break;
    FAheadFrames += got;
  }
  // The start whose first frames look most like the tail (normalised correlation); the
  // begin itself where nothing stands out.
  int best = std::min(lead, FAheadFrames);
  double bestScore = 0;
  const int span = std::min(FTailFrames, FAheadFrames - lead);
  double tailEnergy = 0;
  for (int i = 0; i < span * FChannels; ++i)
    tailEnergy +=
        static_cast<double>(FTail[static_cast<size_t>(i)]) * FTail[static_cast<size_t>(i)];
  if (span > 0 && tailEnergy > 0) {
    for (int k = 0; k <= lead; ++k) {
      double dot = 0, energy = 0;
      for (int i = 0; i < span * FChannels; ++i) {
        const double a = FTail[static_cast<size_t>(i)];
        const double b = FAhead[static_cast<size_t>(k * FChannels + i)];
        dot += a * b;
        energy += b * b;
      }
      if (energy <= 0) continue;
      const double score = dot / std::sqrt(energy * tailEnergy);
      // Ties go to the later start, nearer the begin asked for.
      if (score >= bestScore) {
        bestScore = score;
        best = k;
      }
    }
  }
  FAheadAt = best;
  FAheadSource = static_cast<double>(start);
  FAheadRatio = ratio;
}

void TSectionLoop::EndAudio() {
  FTailFrames = 0;
  if (FAudioAt == 0 && FDry) {
    FDead = true;  // not a frame between begin and end: looping it would spin
    return;
  }
  if (!FFadeOut && !FDry) {
    // What follows the end in the file, to fade out over the next pass's start.
    while (FTailFrames < FFadeFrames) {
      const int got = FTempo.GetData(FTail.data() + FTailFrames * FChannels,
                                     (FFadeFrames - FTailFrames) * FChannels * 2) /
                      (FChannels * 2);
      if (got == 0) break;
      FTailFrames += got;
    }
  }
  PlanPass(FPass + 1);
}

void TSectionLoop::ResumeAt(const TLoopFrame& at, const TLoopOptions& options) {
  FOptions = options;
  FDead = false;
  FTailFrames = 0;
  PlanPass(std::max<uint32_t>(at.Pass, 1));
  if (at.At >= 0) {
    FLeadAt = std::min(at.At, FLeadIn);
    return;
  }
  const int64_t done = -1 - at.At;
  // Within a pass begun, its own span; a pass not begun takes the newest.
  if (const TSpan& span = FSpans[FPass % FSpans.size()]; done > 0 && span.Pass == FPass) {
    FBegin = span.Begin;
    FEnd = span.End;
  }
  BeginAudio(at.Source, done);
}

TLoopFrame TSectionLoop::Next() const {
  return {FTempo.GetPosition() / FTempo.BytesPerFrame(), FPass, FInAudio ? -1 - FAudioAt : FLeadAt};
}

int TSectionLoop::Produce(int16_t* out, int frames, TLoopFrame* marks) {
  int done = 0;
  while (done < frames && !FDead) {
    int16_t* to = out + static_cast<ptrdiff_t>(done) * FChannels;
    if (!FInAudio) {
      if (FLeadAt >= FLeadIn) {
        BeginAudio(FNextBegin, 0);
        continue;
      }
      done += ProduceLeadIn(to, frames - done, marks + done);
    } else {
      if (FAudioAt >= FPassFrames || FDry) {
        EndAudio();
        continue;
      }
      done += ProduceAudio(to, frames - done, marks + done);
    }
  }
  return done;
}

int TSectionLoop::ProduceLeadIn(int16_t* out, int frames, TLoopFrame* marks) {
  const int n = static_cast<int>(std::min<int64_t>(frames, FLeadIn - FLeadAt));
  for (int i = 0; i < n; ++i) {
    const int64_t at = FLeadAt + i;
    double v = 0;
    if (at >= FGap && at < FClickStart) {
      // The faint sound swells in, so that it never clicks itself.
      const double t = static_cast<double>(at - FGap) / FRate;
      const double swell = std::min(1.0, static_cast<double>(at - FGap + 1) / FFadeFrames);
      v = WakeLevel * swell * std::sin(2 * std::numbers::pi * WakeHertz * t);
    }
    for (int c = 0; c < FClicks; ++c) {
      const int64_t start = FClickStart + std::llround(c * FBeat);
      const std::vector<int16_t>& click = c == 0 ? FClickHigh : FClickLow;
      if (at >= start && at - start < static_cast<int64_t>(click.size()))
        v += click[static_cast<size_t>(at - start)];
    }
    const int16_t sample = Saturate(v);
    for (int ch = 0; ch < FChannels; ++ch) out[i * FChannels + ch] = sample;
    marks[i] = {FNextBegin, FPass, at};
  }
  FLeadAt += n;
  return n;
}

int TSectionLoop::ProduceAudio(int16_t* out, int frames, TLoopFrame* marks) {
  if (FTempo.GetTempo() != FRatioTempo) {
    // The tempo changed within the stream: the rest of the section at the new one.
    FRatioTempo = FTempo.GetTempo();
    const double at = static_cast<double>(FTempo.GetPosition() / FTempo.BytesPerFrame());
    FPassFrames =
        FAudioAt + std::max<int64_t>(0, std::llround((static_cast<double>(FEnd) - at) / Ratio()));
    if (FAudioAt >= FPassFrames) return 0;
  }
  const int want = static_cast<int>(std::min<int64_t>(frames, FPassFrames - FAudioAt));
  int got = 0;
  double before = 0, after = 0;
  if (FAheadAt < FAheadFrames) {
    // The pass's start, read ahead to find where it joins the seam best.
    got = std::min(want, FAheadFrames - FAheadAt);
    std::copy_n(FAhead.begin() + static_cast<ptrdiff_t>(FAheadAt) * FChannels, got * FChannels,
                out);
    before = FAheadSource + FAheadAt * FAheadRatio;
    after = before + got * FAheadRatio;
    FAheadAt += got;
  } else {
    const int bpf = FTempo.BytesPerFrame();
    before = static_cast<double>(FTempo.GetPosition() / bpf);
    got = FTempo.GetData(out, want * bpf) / bpf;
    after = static_cast<double>(FTempo.GetPosition() / bpf);
    if (got < want) FDry = true;
  }
  for (int i = 0; i < got; ++i) {
    const int64_t j = FAudioAt + i;
    double gain = 1;
    if (FFadeIn && j < FFadeFrames) gain *= FFadeCurve[static_cast<size_t>(j)];
    if (const int64_t left = FPassFrames - j; FFadeOut && left <= FFadeFrames)
      gain *= FFadeCurve[static_cast<size_t>(left - 1)];
    const bool tail = j < FTailFrames;
    if (gain != 1 || tail) {
      for (int ch = 0; ch < FChannels; ++ch) {
        double v = gain * out[i * FChannels + ch];
        if (tail)
          v += FTail[static_cast<size_t>(j * FChannels + ch)] *
               (1 - FFadeCurve[static_cast<size_t>(j)]);
        out[i * FChannels + ch] = Saturate(v);
      }
    }
    marks[i] = {static_cast<int64_t>(before + (after - before) * (i + 1) / got), FPass, -1 - j};
  }
  FAudioAt += got;
  return got;
}
