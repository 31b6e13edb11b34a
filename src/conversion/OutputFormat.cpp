/*
 * Maps each output format to its stored name, extension and caption, and maps a name back to its
 * format. A name is found by indexing OutputFormatNames with the enum's value, and the reverse
 * search walks OutputFormats comparing names, so both rely on the two arrays standing in the same
 * order.
 */
#include "conversion/OutputFormat.h"

#include "settings/Configuration.h"

// Keeps FormatName's index inside OutputFormatNames, so a format added to one array but not the
// other fails to compile.
static_assert(OutputFormats.size() == OutputFormatNames.size());

std::string FormatName(TOutputFormat format) {
  // The settings' names stand in the order of the formats.
  return OutputFormatNames[static_cast<size_t>(format)];
}

std::optional<TOutputFormat> FormatNamed(const std::string& name) {
  for (const TOutputFormat format : OutputFormats)
    if (FormatName(format) == name) return format;
  return std::nullopt;
}

std::string FormatExtension(TOutputFormat format) {
  return FormatName(format);
}

std::string FormatCaption(TOutputFormat format) {
  switch (format) {
    case TOutputFormat::ofFlac:
      return "FLAC";
    case TOutputFormat::ofOpus:
      return "Opus";
    case TOutputFormat::ofOgg:
      return "Ogg Vorbis";
    case TOutputFormat::ofWav:
      return "WAV";
    case TOutputFormat::ofMp3:
      break;
  }
  return "MP3";
}

std::string FormatNames(const std::string& separator) {
  std::string names;
  for (const TOutputFormat format : OutputFormats)
    names += (names.empty() ? "" : separator) + FormatName(format);
  return names;
}
