#include "platform/soap/HTTPRIO.h"

#include "platform/soap/SoapExceptions.h"

#include <QUrl>

namespace platform::soap {
namespace {

bool isTextType(const QString &contentType)
{
    return contentType.compare(QLatin1String("text/plain"), Qt::CaseInsensitive) == 0
        || contentType.compare(QLatin1String("text/html"), Qt::CaseInsensitive) == 0;
}

} // namespace

THTTPRIO::THTTPRIO() = default;
THTTPRIO::~THTTPRIO() = default;

void THTTPRIO::checkURL(const QString &url)
{
    if (url.isEmpty())
        return;
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || parsed.host().isEmpty())
        throw ESOAPHTTPException(QStringLiteral("Invalid url '%1' - only supports 'http' and 'https' schemes").arg(url));
}

void THTTPRIO::setURL(const QString &url)
{
    m_transport.reset(); // closes the connection
    checkURL(url);
    m_url = url;
}

void THTTPRIO::setTransportSettings(const TransportSettings &settings)
{
    m_settings = settings;
    m_transport.reset();
}

void THTTPRIO::setCancelFlag(std::shared_ptr<const std::atomic_bool> flag)
{
    m_cancelled = std::move(flag);
    m_transport.reset();
}

InterfaceInfo THTTPRIO::bind(const QString &interfaceName) const
{
    const auto info = InvRegistry::instance().find(interfaceName);
    if (!info)
        throw Failure(QStringLiteral("不支持的接口: %1").arg(interfaceName));
    return *info;
}

void THTTPRIO::giveCredentials(const QString &url, bool forProxy, const Credentials &credentials)
{
    if (m_credentialsUrl != url) {
        m_server.reset();
        m_proxy.reset();
        m_credentialsUrl = url;
    }
    (forProxy ? m_proxy : m_server) = credentials;
}

HttpResponse THTTPRIO::exchange(const HttpRequest &request, const QString &action)
{
    if (!m_transport) {
        TransportSettings settings = m_settings;
        settings.cancelled = m_cancelled;
        m_transport = std::make_unique<HttpTransport>(settings);
    }
    try {
        return m_transport->post(request);
    } catch (const TransportError &e) {
        m_transport.reset(); // a failed transport closes its connection
        throw ESOAPHTTPException(QStringLiteral("%1 - URL:%2 - SOAPAction:%3").arg(e.description(), m_url, action), 0,
                                 e.requestMayHaveArrived());
    }
}

QString THTTPRIO::invoke(const InterfaceInfo &service, const QString &operationName, const QList<Argument> &arguments)
{
    const Operation *operation = service.operation(operationName);
    if (!operation)
        throw Failure(QStringLiteral("不支持的操作: %1").arg(operationName));
    const QString action = service.actionFor(operationName);

    HttpRequest request;
    request.url = m_url;
    request.body = buildRequest(service, *operation, arguments);
    if (m_url.isEmpty())
        throw ESOAPHTTPException(QStringLiteral("No WSDL or URL property was set in the THTTPRIO component. "
                                                "You must set the WSDL or URL property before invoking the Web Service"));
    request.userAgent = HTTPWebNode.Agent.toUtf8();
    request.headers.append({"SOAPAction", '"' + action.toUtf8() + '"'});
    request.headers.append({"Content-Type",
                            HTTPWebNode.UseUTF8InHeader ? QByteArray("text/xml; charset=\"") + service.encoding.toLatin1() + '"'
                                                        : QByteArray("text/xml")});

    if (m_credentialsUrl == m_url) {
        request.server = m_server;
        request.proxy = m_proxy;
    }
    const HttpResponse response = exchange(request, action);
    if (response.status == 401 || response.status == 407)
        throw ECredentialsWanted(QStringLiteral("%1 (%2) - '%3'").arg(response.reason).arg(response.status).arg(m_url),
                                 response.status, m_url, response.challenge);
    return resultOf(response, m_url);
}

QString resultOf(const HttpResponse &response, const QString &url)
{
    if (response.status >= 300 && response.status != 500)
        throw ESOAPHTTPException(QStringLiteral("%1 (%2) - '%3'").arg(response.reason).arg(response.status).arg(url),
                                 response.status);
    if (isTextType(response.contentType))
        throw ESOAPHTTPException(
            QStringLiteral("Received content of invalid Content-Type setting: %1 - SOAP expects \"text/xml\"")
                .arg(response.contentType));
    return parseReply(response.body);
}

} // namespace platform::soap
