// The section time fields. UI thread only.
#pragma once

class QLineEdit;
class QString;

// Gives `field` a new input mask and puts its displayed text back, character for
// character, without raising a change notification.
void SetEditMaskKeepText(QLineEdit* field, const QString& mask);

// Qt's form of the two masks: two digits per part, ":" between, empty positions shown
// and read as 0.
inline constexpr const char* ShortTimeMask = "99:99;0";
inline constexpr const char* LongTimeMask = "99:99:99;0";
