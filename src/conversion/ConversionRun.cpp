#include "conversion/ConversionRun.h"

#include "conversion/OutputFile.h"
#include "util/TimeText.h"

std::string OutputFolderFor(const TOutputConfig& config, const std::string& sourceFile) {
  if (!config.OutputAsSource) return config.OutputFolder;
  const size_t slash = sourceFile.rfind('/');
  return slash == std::string::npos ? std::string("./") : sourceFile.substr(0, slash + 1);
}

int64_t StoredLengthBytes(const std::string& text) {
  try {
    return StrToInt(text);
  } catch (const EConvertError&) {
    return 0;
  }
}

std::vector<TPlannedOutput> PlanOutputs(const TOutputConfig& config,
                                        const std::vector<std::string>& sources,
                                        TOutputNames& names) {
  std::vector<TPlannedOutput> plan;
  plan.reserve(sources.size());
  for (const std::string& source : sources) {
    TPlannedOutput planned{source,
                           names.Plan(source, OutputFolderFor(config, source), config.NamePattern,
                                      config.TempoPercent, config.OutputExt),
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

std::vector<TConvertResult> ConvertFileList(TFileConverter& converter,
                                            const std::vector<std::string>& sources) {
  TOutputNames names;
  const std::vector<TPlannedOutput> plan = PlanOutputs(converter.Config(), sources, names);
  for (const TPlannedOutput& planned : plan)
    if (!planned.Refusal.empty()) throw EConversionError(planned.Refusal);

  std::vector<TConvertResult> results;
  for (const TPlannedOutput& planned : plan) {
    if (converter.StopRequested()) break;
    TConvertResult result =
        converter.ConvertFile(planned.Source, planned.Output,
                              [&names](const std::string& taken) { return names.NextFree(taken); });
    if (result.Aborted) break;
    results.push_back(std::move(result));
  }
  return results;
}
