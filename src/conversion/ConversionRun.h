// The loop of a conversion run over its sources, without any window: the caller shows
// progress through the converter's progress object and reports what ends the run.
// UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "conversion/FileConverter.h"
#include "conversion/FileNaming.h"
#include "conversion/OutputConfig.h"

// Where the output of `sourceFile` goes: the source's own folder (with its trailing "/")
// or the run's chosen folder.
std::string OutputFolderFor(const TOutputConfig& config, const std::string& sourceFile);

// A stored byte length as the list keeps it in text; what is not a number counts as 0.
int64_t StoredLengthBytes(const std::string& text);

// The output of one source of a run, named before any file starts.
struct TPlannedOutput {
  std::string Source;
  std::string Output;   // the name held for it
  std::string Refusal;  // why it cannot be saved there (read-only folder, name too long),
                        // a whole message; empty when it can
};

// Names the outputs of all sources in list order, holding them in `names`, and checks
// that each can be written where it goes, so that refusals come before any encoding.
std::vector<TPlannedOutput> PlanOutputs(const TOutputConfig& config,
                                        const std::vector<std::string>& sources,
                                        TOutputNames& names);

// Converts every source in order under the names planned for them, until the converter
// is asked to stop. A refused output, or an error of a file (EAudioError,
// EConversionError), ends the run there and goes to the caller; the outputs made so far
// stay. Returns what became of each file converted, a stopped (shortened) one included.
std::vector<TConvertResult> ConvertFileList(TFileConverter& converter,
                                            const std::vector<std::string>& sources);
