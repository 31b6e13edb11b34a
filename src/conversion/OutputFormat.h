// The formats a conversion saves in, their names (as stored, typed on the command line
// and shown in the window's commands) and their extensions. Plain data; any thread.
#pragma once

#include <array>
#include <optional>
#include <string>

enum class TOutputFormat { ofMp3, ofFlac, ofOpus, ofOgg, ofWav };

inline constexpr std::array<TOutputFormat, 5> OutputFormats = {
    TOutputFormat::ofMp3, TOutputFormat::ofFlac, TOutputFormat::ofOpus, TOutputFormat::ofOgg,
    TOutputFormat::ofWav};

// "mp3", "flac", "opus", "ogg", "wav": the setting's value, the --format word and the
// word of "Save all files as ...".
std::string FormatName(TOutputFormat format);
// The format a name stands for (exactly as FormatName gives it); none for anything else.
std::optional<TOutputFormat> FormatNamed(const std::string& name);
// The extension of the outputs, without dot; the same word as the name.
std::string FormatExtension(TOutputFormat format);
// "MP3", "FLAC", "Opus", "Ogg Vorbis", "WAV": the options dialog's words.
std::string FormatCaption(TOutputFormat format);
// The formats' names joined by `separator`, in OutputFormats' order ("mp3, flac, ...").
std::string FormatNames(const std::string& separator);
