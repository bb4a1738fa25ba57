#pragma once

#include "platform/soap/HttpTransport.h"
#include "platform/soap/SoapEnvelope.h"

#include <QString>

#include <memory>
#include <optional>

namespace platform::soap {

// The remote-interface proxy: where requests go and how, and one call at a
// time through the interface it is bound to.
class THTTPRIO
{
public:
    struct WebNode
    {
        QString Agent = QStringLiteral("Borland SOAP 1.2");
        bool UseUTF8InHeader = false;
    };

    THTTPRIO();
    ~THTTPRIO();

    // Sets the endpoint, closing any connection left open. The empty text
    // leaves the proxy without endpoint; a scheme other than http or
    // https, or a text that is no URL, throws ESOAPHTTPException at once.
    void setURL(const QString &url);
    // Throws as setURL does for a URL it would not take; changes nothing.
    static void checkURL(const QString &url);
    const QString &URL() const { return m_url; }

    WebNode HTTPWebNode;

    // The user name and password for `url`'s server (or for the proxy on
    // the way), as the operator gave them after a call ended in
    // ECredentialsWanted: kept in memory for that endpoint, so that the
    // next calls do not ask again (as the system's transport does).
    void giveCredentials(const QString &url, bool forProxy, const Credentials &credentials);
    void setTransportSettings(const TransportSettings &settings);
    // Once `flag` is set, an exchange under way ends at once (SilentAbort),
    void setCancelFlag(std::shared_ptr<const std::atomic_bool> flag);

    // Binds the proxy to a registered interface and hands out its options.
    InterfaceInfo bind(const QString &interfaceName) const;

    // One call: builds the request, posts it, and returns the result text
    // of the reply or throws: ECredentialsWanted when the server or a proxy
    // wants credentials that were not given, or refused those given.
    QString invoke(const InterfaceInfo &service, const QString &operation, const QList<Argument> &arguments);

private:
    HttpResponse exchange(const HttpRequest &request, const QString &action);

    QString m_url;
    TransportSettings m_settings;
    std::unique_ptr<HttpTransport> m_transport;
    std::shared_ptr<const std::atomic_bool> m_cancelled;
    // Credentials the operator gave, for this endpoint.
    QString m_credentialsUrl;
    std::optional<Credentials> m_server;
    std::optional<Credentials> m_proxy;
};

// The result text of a final reply to a call to `url`, or the failure its
// status, content type or body make of it.
QString resultOf(const HttpResponse &response, const QString &url);

} // namespace platform::soap
