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
    return platform::ansi::fromUnicode(QString::fromStdU16String(text)).toStdString();
}

} // namespace sms::ansi
