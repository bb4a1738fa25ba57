#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>

namespace platform::soap {

// Time-outs of the transport. No gateway answer can hold the window for
// ever: a connection must be made within `connect`; the exchange fails
// when no byte moves for `idle` (waiting for the answer included) or when
// it runs slower than 1 byte per second on average over an `idle` stretch
// (whole seconds); and it ends after `total` in all.
struct TransportSettings
{
    std::chrono::milliseconds connect{30000};
    std::chrono::milliseconds idle{60000};
    std::chrono::milliseconds total{300000};
    // Certificates trusted in place of the system's store (tests only).
    QString trustedCertificatesFile;
    qint64 maxReplyBytes = 64 * 1024 * 1024;
    // Once set, the exchange under way ends at once with SilentAbort (the
    // window that waits for it is closing).
    std::shared_ptr<const std::atomic_bool> cancelled;
};

struct Credentials
{
    QString user;
    QString password;
    QString scheme; // as the server asked ("Basic", "Digest", ...); empty: any
};

struct HttpRequest
{
    QString url;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray userAgent;
    std::optional<Credentials> server;
    std::optional<Credentials> proxy;
};

struct HttpResponse
{
    int status = 0;
    QString reason;              // the status text the server sent
    QString contentType;         // the whole header value
    QString challenge;           // authentication scheme the server or proxy asks for
    qint64 announcedLength = -1; // Content-Length of the last reply, -1 when none
    QByteArray body;
};

// How the transport takes a reply in, as libcurl hands it over: each header
// line (status lines included) and each piece of the body. takeBodyPiece
// refuses a piece that would make the body longer than `cap` bytes.
void takeHeaderLine(HttpResponse &response, QByteArrayView line);
bool takeBodyPiece(HttpResponse &response, QByteArrayView piece, qint64 cap);

// The transport's description of why an exchange failed, and whether the
// request may have reached the server: true once its whole body went out,
// false when it never did (no connection, a name not found, a certificate
// refused, cut off on the way).
class TransportError : public std::runtime_error
{
public:
    explicit TransportError(const QString &description, bool requestMayHaveArrived = false)
        : std::runtime_error(description.toStdString())
        , m_description(description)
        , m_requestMayHaveArrived(requestMayHaveArrived)
    {}
    const QString &description() const { return m_description; }
    bool requestMayHaveArrived() const { return m_requestMayHaveArrived; }

private:
    QString m_description;
    bool m_requestMayHaveArrived;
};

// HTTP and HTTPS over libcurl: one connection, kept between the requests of
// one object. HTTPS verifies the server certificate in full (chain, host
// name, dates). The system's proxy settings (proxy environment variables)
// apply.
class HttpTransport
{
public:
    static constexpr qsizetype kPieceSize = 32768;

    explicit HttpTransport(TransportSettings settings);
    ~HttpTransport();
    HttpTransport(const HttpTransport &) = delete;
    HttpTransport &operator=(const HttpTransport &) = delete;

    // Posts the request and reads the whole reply; throws TransportError, or
    // SilentAbort when the settings' cancel flag was set meanwhile.
    HttpResponse post(const HttpRequest &request);

    // Starts loading the network library beside the program's start, and
    // after it libxml2, which reads the replies, so that the first exchange
    // finds both ready.
    static void loadLibraryAhead();

private:
    void *m_curl;
    // libcurl writes a transfer's error text here; it lives as long as the
    // handle it is registered with.
    char m_errorText[256] = {};
    // The socket of the connection kept open between requests (-1: none
    // yet); set by libcurl's socket-options callback.
    std::intptr_t m_socket = -1;
    TransportSettings m_settings;
};

} // namespace platform::soap
