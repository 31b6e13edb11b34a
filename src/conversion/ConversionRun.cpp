/*
 * Plans every output of a run before any encoding starts. For each source, in list order, it picks
 * a folder, holds a name in the shared `names` and records as text whatever the target check
 * refuses.
 */
#include "conversion/ConversionRun.h"

#include "conversion/OutputFile.h"

std::string OutputFolderFor(const TOutputConfig& config, const std::string& sourceFile) {
  if (!config.OutputAsSource) return config.OutputFolder;
  const size_t slash = sourceFile.rfind('/');
  // A source with no slash, such as "song.flac", goes to "./". For "music/song.flac" the result is
  // "music/", with the slash kept.
  return slash == std::string::npos ? std::string("./") : sourceFile.substr(0, slash + 1);
}

std::vector<TPlannedOutput> PlanOutputs(const TOutputConfig& config,
                                        const std::vector<std::string>& sources,
                                        TOutputNames& names) {
  std::vector<TPlannedOutput> plan;
  plan.reserve(sources.size());
  for (const std::string& source : sources) {
    TPlannedOutput planned{source,
                           names.Plan(source, OutputFolderFor(config, source), config.NamePattern,
                                      NameValuesOf(config), config.OutputExt),
                           {}};
    try {
      CheckOutputTarget(planned.Output);
    } catch (const EOutputError& e) {
      planned.Refusal = "Cannot convert \"" + source + "\": " + e.what();
    }
    plan.push_back(std::move(planned));
  }
  return plan;
}
