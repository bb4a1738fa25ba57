#pragma once

#include "platform/core/TextConverter.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace platform::ansi {

// Text in one of Windows' code pages, given by its number as files of the
// time record it (1252 Western, 936 GBK, 950 Big5, 932 Shift JIS ...).
class CodePageText
{
public:
    // Throws Failure for a code page the system cannot convert.
    explicit CodePageText(int codePage);

    // Bytes that are no character of the code page become U+FFFD.
    QString toUnicode(const QByteArray &bytes) const;

    // The system's (iconv's) name of a code page; empty for none it has a
    // name for.
    static QByteArray systemName(int codePage);

private:
    std::unique_ptr<TextConverter> m_converter;
};

} // namespace platform::ansi
