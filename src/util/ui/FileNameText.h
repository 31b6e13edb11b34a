// File names between their bytes and the text the windows show and hold. Names are bytes
// on Linux and need not be valid UTF-8; Qt's own conversion turns every byte it cannot
// decode into U+FFFD, after which the file can never be opened again from its text, nor
// stored back as it was. Here each such byte becomes a lone surrogate, U+DC80 to U+DCFF,
// which no decoded name can hold, and turns back into the same byte: bytes -> text ->
// bytes gives the bytes exactly, and valid UTF-8 reads as usual. Any thread.
#pragma once

#include <QString>
#include <string>

QString FileNameText(const std::string& bytes);
std::string FileNameBytes(const QString& text);
