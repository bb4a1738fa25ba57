#pragma once

#include <QByteArray>
#include <QString>

// Text in the system's ANSI code page (936, GBK). Every length that the
// programs check or show is a byte length in this code page.
namespace platform::ansi {

// Both conversions throw Failure when the system has no converter for code
// page 936 (an incomplete iconv installation).
// Unicode to code page 936; characters without a form there become "?".
QByteArray fromUnicode(const QString &text);
// Code page 936 to Unicode; bytes that are no valid character become "?".
QString toUnicode(const QByteArray &bytes);

// Byte length of the text in code page 936.
int byteLength(const QString &text);

// Removes leading and trailing characters whose codes are at most 32.
QString trimmed(const QString &text);

// A memo's text as the programs measure and send it: lines joined by CR LF,
// none after the last line.
QString memoText(const QString &plainText);

// True for the first byte of a double-byte character of code page 936.
inline bool isLeadByte(unsigned char c)
{
    return c >= 0x81 && c <= 0xFE;
}

// Number of bytes the character starting at data[pos] takes (1 or 2).
inline int charLength(const QByteArray &data, qsizetype pos)
{
    return (isLeadByte(static_cast<unsigned char>(data[pos])) && pos + 1 < data.size()) ? 2 : 1;
}

} // namespace platform::ansi
