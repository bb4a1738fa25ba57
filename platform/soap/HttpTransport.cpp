#include "platform/soap/HttpTransport.h"

#include "platform/core/Failure.h"
#include "platform/soap/CurlLibrary.h"
#include "platform/soap/SocketCounters.h"

#include <curl/curl.h>

#include <chrono>
#include <cstring>

namespace platform::soap {
namespace {

struct Upload
{
    const QByteArray *body;
    qsizetype sent = 0;
};

// Long bodies go out in pieces of at most 32768 bytes.
size_t readPiece(char *buffer, size_t size, size_t count, void *user)
{
    auto *up = static_cast<Upload *>(user);
    const qsizetype left = up->body->size() - up->sent;
    const qsizetype n = std::min<qsizetype>({left, static_cast<qsizetype>(size * count), HttpTransport::kPieceSize});
    std::memcpy(buffer, up->body->constData() + up->sent, static_cast<size_t>(n));
    up->sent += n;
    return static_cast<size_t>(n);
}

struct Download
{
    HttpResponse *response;
    qint64 cap;
    bool tooLarge = false;
    curl_off_t *headerBytes = nullptr; // counted for the idle watch
};

size_t writeBody(char *data, size_t size, size_t count, void *user)
{
    auto *down = static_cast<Download *>(user);
    const size_t n = size * count;
    if (!takeBodyPiece(*down->response, QByteArrayView(data, static_cast<qsizetype>(n)), down->cap)) {
        down->tooLarge = true;
        return 0;
    }
    return n;
}

size_t readHeader(char *data, size_t size, size_t count, void *user)
{
    auto *down = static_cast<Download *>(user);
    if (down->headerBytes)
        *down->headerBytes += static_cast<curl_off_t>(size * count);
    takeHeaderLine(*down->response, QByteArrayView(data, static_cast<qsizetype>(size * count)));
    // A reply announced beyond the cap is refused before its body comes.
    if (down->response->announcedLength > down->cap) {
        down->tooLarge = true;
        return 0;
    }
    return size * count;
}

// Ends an exchange in which no byte has moved either way for `idle`,
// waiting for the answer included, or in which fewer bytes than `idle`
// has seconds moved over an `idle` stretch (slower than 1 byte per
// second). Every byte counts: the reply's headers as much as its body
// (libcurl's own progress and low-speed limit count the body only).
struct Progress
{
    using Clock = std::chrono::steady_clock;

    Progress(std::chrono::milliseconds idleTime, const std::intptr_t &connectionSocket) : idle(idleTime), socket(connectionSocket)
    {}

    // Every byte received so far: as the system counts them on the socket
    // where it can, else the body and the header lines libcurl handed over.
    curl_off_t received(curl_off_t bodyBytes) const
    {
        if (socket != -1) {
            if (const auto bytes = bytesReceivedOn(socket))
                return *bytes;
        }
        return bodyBytes + headerBytes;
    }

    std::chrono::milliseconds idle;
    const std::intptr_t &socket;
    Clock::time_point lastMove = Clock::now();
    curl_off_t moved = 0; // bytes either way, as last seen
    Clock::time_point stretchStart = Clock::now();
    curl_off_t movedAtStretchStart = 0;
    curl_off_t headerBytes = 0;
    bool stalled = false;
    bool tooSlow = false;
    const std::atomic_bool *cancelled = nullptr;
    bool wasCancelled = false;
};

int watchProgress(void *user, curl_off_t, curl_off_t downNow, curl_off_t, curl_off_t upNow)
{
    auto *progress = static_cast<Progress *>(user);
    if (progress->cancelled && progress->cancelled->load()) {
        progress->wasCancelled = true;
        return 1; // aborts the transfer
    }
    const auto now = Progress::Clock::now();
    const curl_off_t moved = upNow + progress->received(downNow);
    if (moved != progress->moved) {
        progress->moved = moved;
        progress->lastMove = now;
    } else if (now - progress->lastMove >= progress->idle) {
        progress->stalled = true;
        return 1; // aborts the transfer
    }
    if (now - progress->stretchStart >= progress->idle) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - progress->stretchStart).count();
        if ((moved - progress->movedAtStretchStart) * 1000 < ms) {
            progress->tooSlow = true;
            return 1;
        }
        progress->stretchStart = now;
        progress->movedAtStretchStart = moved;
    }
    return 0;
}

// The socket of each new connection, for counting what it receives.
int noteSocket(void *user, curl_socket_t socket, curlsocktype)
{
    *static_cast<std::intptr_t *>(user) = static_cast<std::intptr_t>(socket);
    return CURL_SOCKOPT_OK;
}

// The scheme the server asked for, so that the credentials go out with the
// resend itself rather than after another round of negotiation.
long authMask(const QString &scheme)
{
    if (scheme.compare(QLatin1String("Basic"), Qt::CaseInsensitive) == 0)
        return static_cast<long>(CURLAUTH_BASIC);
    if (scheme.compare(QLatin1String("Digest"), Qt::CaseInsensitive) == 0)
        return static_cast<long>(CURLAUTH_DIGEST);
    return static_cast<long>(CURLAUTH_ANY);
}

} // namespace

// Keeps the status text of the last status line (after a 100 Continue or
// an authentication round the final one counts).
void takeHeaderLine(HttpResponse &response, QByteArrayView data)
{
    const QByteArray line = data.trimmed().toByteArray();
    const QByteArray lower = line.toLower();
    if (lower.startsWith("www-authenticate:") || lower.startsWith("proxy-authenticate:")) {
        if (response.challenge.isEmpty())
            response.challenge = QString::fromLatin1(line.mid(line.indexOf(':') + 1).trimmed().split(' ').value(0));
    }
    if (lower.startsWith("content-length:")) {
        bool ok = false;
        const qint64 length = line.mid(15).trimmed().toLongLong(&ok);
        if (ok && length >= 0)
            response.announcedLength = length;
    }
    if (line.startsWith("HTTP/")) {
        response.challenge.clear();
        response.announcedLength = -1;
        const QList<QByteArray> parts = line.split(' ');
        response.reason = parts.size() > 2 ? QString::fromLatin1(line.mid(parts[0].size() + parts[1].size() + 2)) : QString();
    }
}

bool takeBodyPiece(HttpResponse &response, QByteArrayView piece, qint64 cap)
{
    if (response.body.size() + piece.size() > cap)
        return false;
    response.body.append(piece);
    return true;
}

HttpTransport::HttpTransport(TransportSettings settings) : m_curl(nullptr), m_settings(std::move(settings)) {}

void HttpTransport::loadLibraryAhead()
{
    loadCurlAhead();
}

HttpTransport::~HttpTransport()
{
    if (m_curl)
        curlLibrary().easy_cleanup(static_cast<CURL *>(m_curl));
}

HttpResponse HttpTransport::post(const HttpRequest &request)
{
    const CurlLibrary &lib = curlLibrary(); // throws when libcurl cannot be loaded
    if (!m_curl)
        m_curl = lib.easy_init();
    CURL *curl = static_cast<CURL *>(m_curl);
    if (!curl)
        throw TransportError(QStringLiteral("无法初始化网络传输"));
    lib.easy_reset(curl);

    HttpResponse response;
    Upload upload{&request.body};
    Download download{&response, m_settings.maxReplyBytes};
    static_assert(sizeof m_errorText >= CURL_ERROR_SIZE, "libcurl's error buffer size");
    m_errorText[0] = '\0';

    const QByteArray url = request.url.toUtf8();
    lib.easy_setopt(curl, CURLOPT_URL, url.constData());
    lib.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    lib.easy_setopt(curl, CURLOPT_POST, 1L);
    lib.easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    lib.easy_setopt(curl, CURLOPT_USERAGENT, request.userAgent.constData());
    lib.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    lib.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    lib.easy_setopt(curl, CURLOPT_ERRORBUFFER, m_errorText);
    lib.easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    lib.easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    const QByteArray caFile = m_settings.trustedCertificatesFile.toLocal8Bit();
    if (!caFile.isEmpty())
        lib.easy_setopt(curl, CURLOPT_CAINFO, caFile.constData());
    lib.easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_settings.connect.count()));
    lib.easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(m_settings.total.count()));
    lib.easy_setopt(curl, CURLOPT_SOCKOPTFUNCTION, noteSocket);
    lib.easy_setopt(curl, CURLOPT_SOCKOPTDATA, &m_socket);
    Progress progress(m_settings.idle, m_socket);
    download.headerBytes = &progress.headerBytes;
    progress.cancelled = m_settings.cancelled.get();
    if (progress.cancelled && progress.cancelled->load())
        throw SilentAbort();
    lib.easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    lib.easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, watchProgress);
    lib.easy_setopt(curl, CURLOPT_XFERINFODATA, &progress);

    curl_slist *headers = nullptr;
    for (const auto &h : request.headers)
        headers = lib.slist_append(headers, (h.first + ": " + h.second).constData());
    headers = lib.slist_append(headers, "Connection: Keep-Alive");
    headers = lib.slist_append(headers, "Cache-Control: no-cache");
    headers = lib.slist_append(headers, "Expect:");
    lib.easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

    if (request.body.size() <= kPieceSize) {
        lib.easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.constData());
        lib.easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    } else {
        lib.easy_setopt(curl, CURLOPT_READFUNCTION, readPiece);
        lib.easy_setopt(curl, CURLOPT_READDATA, &upload);
        lib.easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }
    lib.easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeBody);
    lib.easy_setopt(curl, CURLOPT_WRITEDATA, &download);
    lib.easy_setopt(curl, CURLOPT_HEADERFUNCTION, readHeader);
    lib.easy_setopt(curl, CURLOPT_HEADERDATA, &download);

    QByteArray user, password, proxyUser, proxyPassword;
    if (request.server) {
        user = request.server->user.toUtf8();
        password = request.server->password.toUtf8();
        lib.easy_setopt(curl, CURLOPT_HTTPAUTH, authMask(request.server->scheme));
        lib.easy_setopt(curl, CURLOPT_USERNAME, user.constData());
        lib.easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
    }
    if (request.proxy) {
        proxyUser = request.proxy->user.toUtf8();
        proxyPassword = request.proxy->password.toUtf8();
        lib.easy_setopt(curl, CURLOPT_PROXYAUTH, authMask(request.proxy->scheme));
        lib.easy_setopt(curl, CURLOPT_PROXYUSERNAME, proxyUser.constData());
        lib.easy_setopt(curl, CURLOPT_PROXYPASSWORD, proxyPassword.constData());
    }

    const CURLcode code = lib.easy_perform(curl);
    // A server acts on a request only once it has its whole body.
    curl_off_t uploaded = 0;
    lib.easy_getinfo(curl, CURLINFO_SIZE_UPLOAD_T, &uploaded);
    const bool bodyWentOut = uploaded >= static_cast<curl_off_t>(request.body.size());
    if (code == CURLE_OK) {
        long status = 0;
        lib.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        response.status = static_cast<int>(status);
        char *contentType = nullptr;
        lib.easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &contentType);
        response.contentType = contentType ? QString::fromLatin1(contentType) : QString();
    }
    // The handle keeps its connection for the next call, and nothing of
    // this one: its options point at the locals above (the progress, the
    // body, the header list), which go now.
    lib.easy_reset(curl);
    lib.slist_free_all(headers);
    if (code != CURLE_OK) {
        if (progress.wasCancelled)
            throw SilentAbort();
        if (download.tooLarge)
            throw TransportError(QStringLiteral("网关的回复超过 %1 字节").arg(m_settings.maxReplyBytes), bodyWentOut);
        if (progress.stalled)
            throw TransportError(QStringLiteral("网关 %1 秒没有任何回应").arg(m_settings.idle.count() / 1000.0), bodyWentOut);
        if (progress.tooSlow)
            throw TransportError(QStringLiteral("网关的回应太慢: %1 秒内不到 %1 字节").arg(m_settings.idle.count() / 1000),
                                 bodyWentOut);
        // libcurl wrote its reason into the error buffer, which is ours.
        QString description = QString::fromUtf8(m_errorText[0] ? m_errorText : lib.easy_strerror(code));
        while (description.endsWith(QLatin1Char('\n')) || description.endsWith(QLatin1Char('\r')))
            description.chop(1);
        throw TransportError(description, bodyWentOut);
    }
    return response;
}

} // namespace platform::soap
