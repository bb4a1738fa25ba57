#pragma once

#include "platform/soap/HttpTransport.h"
#include "platform/soap/SoapEnvelope.h"

#include <QString>

#include <memory>
#include <optional>

namespace platform::soap {

// Asks the operator for a user name and password when a server (or a
// proxy) wants them; nullopt when the operator cancels.
class CredentialPrompt
{
public:
    virtual ~CredentialPrompt() = default;
    virtual std::optional<Credentials> ask(bool forProxy, const QString &url) = 0;
};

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

    void setCredentialPrompt(CredentialPrompt *prompt) { m_prompt = prompt; }
    void setTransportSettings(const TransportSettings &settings);
    // Once `flag` is set, an exchange under way ends at once (SilentAbort),
    // and so does a credential prompt's wait.
    void setCancelFlag(std::shared_ptr<const std::atomic_bool> flag);

    // Binds the proxy to a registered interface and hands out its options.
    InterfaceInfo bind(const QString &interfaceName) const;

    // One call: builds the request, posts it, and returns the result text
    // of the reply or throws (SilentAbort when the operator cancelled a
    // credential prompt).
    QString invoke(const InterfaceInfo &service, const QString &operation, const QList<Argument> &arguments);

private:
    HttpResponse exchange(const HttpRequest &request, const QString &action);

    QString m_url;
    TransportSettings m_settings;
    std::unique_ptr<HttpTransport> m_transport;
    std::shared_ptr<const std::atomic_bool> m_cancelled;
    CredentialPrompt *m_prompt = nullptr;
    // Credentials the operator confirmed, kept in memory for this endpoint
    // so that one send does not ask twice (as the system's transport does).
    QString m_credentialsUrl;
    std::optional<Credentials> m_server;
    std::optional<Credentials> m_proxy;
};

// The result text of a final reply to a call to `url`, or the failure its
// status, content type or body make of it.
QString resultOf(const HttpResponse &response, const QString &url);

} // namespace platform::soap
