// A section of a source as a stream of its own: it begins at the section's begin, which
// the source seeks to (nothing before it is decoded, beyond the little a lossy decoder
// needs to settle), and ends exactly at the section's end, so the tempo stream over it
// gives exactly the section's length at the tempo asked for.
//
// Threads: as any stream, one thread at a time; OpenSection from any thread.
#pragma once

#include <cstdint>
#include <stdexcept>

#include "audio/AudioStream.h"
#include "util/SectionText.h"

// The section lies outside the source, or the source cannot go to its begin; the message
// says which, with the source's length.
class ESectionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The source frame of a time in the section: the nearest frame at the source's rate.
int64_t SectionFrame(int64_t ms, int sampleRate);

// The section's frames of `source`, from SectionFrame(BeginMs) up to SectionFrame(EndMs).
// Throws ESectionError when the section ends after the source's length or the source
// cannot seek to its begin.
TAudioStreamPtr OpenSection(TAudioStreamPtr source, const TSectionMs& section);

// The frames a section of `sectionFrames` gives at `tempoPercent`: as many as the tempo
// stream gives for a whole source of that length.
int64_t SectionOutputFrames(int64_t sectionFrames, int32_t tempoPercent);
