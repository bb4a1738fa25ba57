#include "platform/core/TextConverter.h"

#include "platform/core/Failure.h"

#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iconv.h>

namespace platform::ansi {
namespace {

iconv_t handle(void *cd)
{
    return static_cast<iconv_t>(cd);
}

} // namespace

TextConverter::TextConverter(const char *to, const char *from) : m_cd(iconv_open(to, from))
{
    if (m_cd == reinterpret_cast<void *>(iconv_t(-1))) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        throw Failure(QStringLiteral("系统无法把文字从 %1 转换为 %2 (%3)").arg(QLatin1String(from), QLatin1String(to), reason));
    }
}

TextConverter::~TextConverter()
{
    iconv_close(handle(m_cd));
}

QByteArray TextConverter::run(const QByteArray &input, const QByteArray &replacement, Skip skip)
{
    QByteArray out;
    if (input.isEmpty())
        return out;
    out.reserve(input.size() * 2 + 16);
    char *in = const_cast<char *>(input.constData());
    size_t inLeft = static_cast<size_t>(input.size());
    char buffer[4096];
    while (inLeft > 0) {
        char *o = buffer;
        size_t oLeft = sizeof buffer;
        const size_t rc = iconv(handle(m_cd), &in, &inLeft, &o, &oLeft);
        out.append(buffer, static_cast<qsizetype>(sizeof buffer - oLeft));
        if (rc != static_cast<size_t>(-1))
            continue;
        if (errno == E2BIG)
            continue;
        // EILSEQ or EINVAL: an unconvertible or incomplete sequence.
        const size_t drop = std::min(inLeft, std::max<size_t>(1, skip(in, inLeft)));
        in += drop;
        inLeft -= drop;
        out.append(replacement);
        iconv(handle(m_cd), nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

} // namespace platform::ansi
