// A gateway's reply as it comes off the wire: status line, header lines, a
// blank line, the body. The transport takes it in as libcurl hands it over,
// and whatever it holds, the call ends in a result text or in one of the
// failures the operator is shown; never in anything else.

#include "platform/core/Failure.h"
#include "platform/soap/HTTPRIO.h"
#include "platform/soap/HttpTransport.h"
#include "tests/fuzz/FuzzInput.h"

namespace {

// The status code as libcurl reads it from the last status line.
int statusOf(const QByteArray &line)
{
    const QList<QByteArray> parts = line.split(' ');
    bool ok = false;
    const int status = parts.value(1).left(3).toInt(&ok);
    return ok ? status : 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace platform::soap;
    const QByteArray input = fuzz::bytes(data, size);
    qsizetype split = input.indexOf("\r\n\r\n");
    const QByteArray head = split < 0 ? input : input.left(split + 2);
    const QByteArray body = split < 0 ? QByteArray() : input.mid(split + 4);

    HttpResponse response;
    qsizetype pos = 0;
    while (pos < head.size()) {
        qsizetype end = head.indexOf('\n', pos);
        end = end < 0 ? head.size() : end + 1;
        const QByteArray line = head.mid(pos, end - pos);
        takeHeaderLine(response, line);
        if (line.startsWith("HTTP/")) {
            response.status = statusOf(line.trimmed());
            response.contentType.clear();
        } else if (line.toLower().startsWith("content-type:")) {
            response.contentType = QString::fromLatin1(line.mid(13).trimmed());
        }
        pos = end;
    }
    // The body in pieces, as the network delivers it, against a small cap;
    // one announced beyond it is refused before it comes.
    constexpr qint64 kCap = 48 * 1024;
    if (response.announcedLength > kCap)
        return 0;
    for (qsizetype at = 0; at < body.size(); at += 1000) {
        if (!takeBodyPiece(response, QByteArrayView(body).sliced(at, std::min<qsizetype>(1000, body.size() - at)), kCap)) {
            if (body.size() <= kCap)
                fuzz::broken("a body within the cap was refused");
            return 0; // the transport reports the reply as too large
        }
    }
    if (response.body != body)
        fuzz::broken("the body was not taken in whole");

    try {
        resultOf(response, QStringLiteral("http://127.0.0.1/Service1.asmx"));
    } catch (const platform::Failure &) {
        // every failure the window shows is a Failure
    }
    return 0;
}
