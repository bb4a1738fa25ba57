#pragma once

#include <QString>

namespace platform {

// The platform's integer conversion: optional leading blanks, an optional
// sign, then decimal digits, or hexadecimal digits after "$", "x" or "0x"
// (x in either case), within the 32-bit signed range. Anything else throws
// Failure("'<text>' is not a valid integer value").
int StrToInt(const QString &text);

} // namespace platform
