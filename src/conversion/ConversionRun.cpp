#include "conversion/ConversionRun.h"

#include "conversion/FileNaming.h"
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

std::vector<std::string> ConvertFileList(TFileConverter& converter,
                                         const std::vector<std::string>& sources) {
  const TOutputConfig& config = converter.Config();
  std::vector<std::string> outputs;
  for (const std::string& source : sources) {
    if (converter.StopRequested()) break;
    // Named right before its conversion: the encoder makes the file at once, so a later
    // source of the same name finds the name taken.
    const std::string output =
        MakeOutputFileName(source, OutputFolderFor(config, source), config.NamePattern,
                           config.TempoPercent, config.OutputExt);
    converter.ConvertFile(source, output);
    outputs.push_back(output);
  }
  return outputs;
}
