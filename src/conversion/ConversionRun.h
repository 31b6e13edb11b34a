// The loop of a conversion run over its sources, without any window: the caller shows
// progress through the converter's progress object and reports what ends the run.
// UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "conversion/FileConverter.h"
#include "conversion/OutputConfig.h"

// Where the output of `sourceFile` goes: the source's own folder (with its trailing "/")
// or the run's chosen folder.
std::string OutputFolderFor(const TOutputConfig& config, const std::string& sourceFile);

// A stored byte length as the list keeps it in text; what is not a number counts as 0.
int64_t StoredLengthBytes(const std::string& text);

// Converts every source in order under a free name, until the converter is asked to
// stop. An error of a file (EAudioError, EConversionError) ends the run there and goes
// to the caller; the outputs made so far stay. Returns the outputs written, a stopped
// (shortened) one included.
std::vector<std::string> ConvertFileList(TFileConverter& converter,
                                         const std::vector<std::string>& sources);
