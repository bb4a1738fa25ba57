#include "platform/core/CodePage.h"

#include "platform/core/Failure.h"

namespace platform::ansi {

QByteArray CodePageText::systemName(int codePage)
{
    switch (codePage) {
    case 367: return "ASCII";
    case 1200: return "UTF-16LE";
    case 10000:
    case 32768: return "MACINTOSH"; // Apple Roman, as BIFF files name it either way
    case 32769: return "CP1252";    // "ANSI Latin I" of the oldest BIFF files
    case 65001: return "UTF-8";
    default: break;
    }
    if ((codePage >= 437 && codePage <= 874) || (codePage >= 932 && codePage <= 950) || (codePage >= 1250 && codePage <= 1258)
        || codePage == 1361)
        return "CP" + QByteArray::number(codePage);
    return QByteArray();
}

CodePageText::CodePageText(int codePage)
{
    const QByteArray name = systemName(codePage);
    if (name.isEmpty())
        throw Failure(QStringLiteral("不认识的代码页 %1").arg(codePage));
    m_converter = std::make_unique<TextConverter>("UTF-8", name.constData());
}

QString CodePageText::toUnicode(const QByteArray &bytes) const
{
    return QString::fromUtf8(
        m_converter->run(bytes, QByteArrayLiteral("\xEF\xBF\xBD"), [](const char *, size_t) { return size_t(1); }));
}

} // namespace platform::ansi
