// conversion_bench --formats: the real-music corpus saved at tempo +20 % in every output
// format, against the same batch as MP3.
#pragma once

#include <string>

// Runs `rounds` rounds over the corpus in `corpus` (as bench/make-corpus.sh makes it) and
// prints each format's time, its speed beside MP3 and the peak memory; 0 when every run
// succeeded, 2 without a corpus.
int FormatsBench(const std::string& corpus, int rounds);
