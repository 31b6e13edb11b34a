// The parts of a conversion run decided before any file converts: where each output goes
// and under which name. TConversionQueue runs the files.
// Any thread: nothing here keeps state of its own (PlanOutputs holds its names in the
// `names` it is given, which no other thread may use meanwhile).
#pragma once

#include <string>
#include <vector>

#include "conversion/FileNaming.h"
#include "conversion/OutputConfig.h"

// Where the output of `sourceFile` goes: the source's own folder (with its trailing "/")
// or the run's chosen folder.
std::string OutputFolderFor(const TOutputConfig& config, const std::string& sourceFile);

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
