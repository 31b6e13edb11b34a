/*
 * Converts file names between their raw bytes and QString, keeping bytes that are not UTF-8.
 * FileNameText walks the bytes with DecodeOne. Each valid sequence becomes one UTF-16 unit or a
 * surrogate pair, and each byte that starts no valid sequence becomes EscapeBase plus that byte.
 * FileNameBytes walks the units back, writing code points as UTF-8 through AppendUtf8 and turning
 * escaped units into their single byte.
 */
#include "util/ui/FileNameText.h"

#include <cstdint>

namespace {

// An escaped byte b becomes EscapeBase + b; ASCII always decodes, so only 0xDC80 to 0xDCFF ever
// occur.
constexpr char16_t EscapeBase = 0xDC00;

// The length of the valid UTF-8 sequence at `at`, with its code point; 0 when the bytes
// there are no valid sequence (overlong forms and surrogates included).
size_t DecodeOne(const std::string& bytes, size_t at, char32_t& code) {
  // Offsets are relative to `at`; bytes past the first are read only after the length check
  // further down.
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[at + i]); };
  const unsigned char first = byte(0);
  size_t length = 0;
  char32_t min = 0;
  if (first < 0x80) {
    code = first;
    return 1;
  } else if ((first & 0xE0) == 0xC0) {
    // Each lead byte keeps only its payload bits, and `min` is the least code point its length may
    // carry.
    length = 2, code = first & 0x1F, min = 0x80;
  } else if ((first & 0xF0) == 0xE0) {
    length = 3, code = first & 0x0F, min = 0x800;
  } else if ((first & 0xF8) == 0xF0) {
    length = 4, code = first & 0x07, min = 0x10000;
  } else {
    // A continuation byte or 0xF8 to 0xFF cannot start a sequence.
    return 0;
  }
  // A sequence cut off by the end of the name is invalid, and its lead byte is escaped alone.
  if (at + length > bytes.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i) & 0x3F);
  }
  // Overlong C0 80 decodes to 0, below 0x80; ED A0 80 gives 0xD800, a surrogate; F4 90 80 80
  // passes 0x10FFFF. All three are refused.
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace

QString FileNameText(const std::string& bytes) {
  QString text;
  text.reserve(static_cast<qsizetype>(bytes.size()));
  for (size_t at = 0; at < bytes.size();) {
    char32_t code = 0;
    const size_t length = DecodeOne(bytes, at, code);
    if (length == 0) {
      // Only the one failing byte is escaped and decoding resumes at the next, so E2 28 gives an
      // escaped E2 followed by "(".
      text += QChar(static_cast<char16_t>(EscapeBase + static_cast<unsigned char>(bytes[at])));
      ++at;
      continue;
    }
    if (code < 0x10000) {
      text += QChar(static_cast<char16_t>(code));
    } else {
      text += QChar(QChar::highSurrogate(code));
      text += QChar(QChar::lowSurrogate(code));
    }
    at += length;
  }
  return text;
}

std::string FileNameBytes(const QString& text) {
  std::string bytes;
  bytes.reserve(static_cast<size_t>(text.size()));
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i].unicode();
    // A proper pair is one code point above 0xFFFF and goes out as four UTF-8 bytes.
    if (QChar::isHighSurrogate(unit) && i + 1 < text.size() &&
        QChar::isLowSurrogate(text[i + 1].unicode())) {
      AppendUtf8(bytes, QChar::surrogateToUcs4(unit, text[i + 1].unicode()));
      ++i;
    } else if (unit >= EscapeBase + 0x80 && unit <= EscapeBase + 0xFF) {
      bytes += static_cast<char>(unit - EscapeBase);
    } else if (QChar::isSurrogate(unit)) {
      AppendUtf8(bytes, 0xFFFD);  // no name read from the disk holds one
    } else {
      // Any other unit is a code point below 0x10000, written as one to three bytes.
      AppendUtf8(bytes, unit);
    }
  }
  return bytes;
}
