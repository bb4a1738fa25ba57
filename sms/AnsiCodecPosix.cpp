// Code page 936 through the suite's own converter (iconv).
#include "platform/core/AnsiText.h"
#include "sms/AnsiCodec.h"

namespace sms::ansi {

std::u16string toUnicode(const std::string &bytes)
{
    return platform::ansi::toUnicode(QByteArray::fromStdString(bytes)).toStdU16String();
}

std::string fromUnicode(const std::u16string &text)
{
    // Not fromStdU16String: it reads a leading U+FEFF or U+FFFE as a byte
    // order mark, dropping it or swapping every unit after it.
    const QString unicode(reinterpret_cast<const QChar *>(text.data()), static_cast<qsizetype>(text.size()));
    return platform::ansi::fromUnicode(unicode).toStdString();
}

} // namespace sms::ansi
