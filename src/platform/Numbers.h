#pragma once

#include <QString>

// Whole numbers as the planner's tools read them: optional sign, "$" or "0x" for hexadecimal, nothing else
// around the digits. Hexadecimal texts give the 32 bits as they stand ("$FFFFFFFF" is -1).
namespace Numbers {

bool tryParseInt(const QString& text, int& value);
// Throws Exception "'<text>' ist kein gültiger Integerwert" when the text is no whole 32-bit number.
int toInt(const QString& text);

} // namespace Numbers
