#include "platform/soap/HTTPRIO.h"
#include "platform/soap/SoapExceptions.h"
#include "sender/channels/Service.h"
#include "tests/support/GatewaySimulator.h"
#include "tests/support/SoapOutcome.h"

#include <QElapsedTimer>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace platform::soap;

namespace {

// The operator as the caller asks them when a call wants credentials.
struct ScriptedPrompt
{
    // Empty means that the operator cancels.
    std::optional<Credentials> answer;
    // Counts cancelled prompts too, since it is raised before the answer is looked at.
    int asked = 0;
    bool lastForProxy = false;
};

// Builds one scripted reply for the simulator, or any other JSON object; a key given twice keeps
// its last value.
QJsonObject reply(std::initializer_list<QPair<QString, QJsonValue>> fields)
{
    QJsonObject o;
    for (const auto &f : fields)
        o.insert(f.first, f.second);
    return o;
}

// Gives "ok:" and the result, the exception class with its message after a colon, or "silent" for
// a SilentAbort.
QString outcome(const std::function<QString()> &call)
{
    return soapOutcome(call);
}

// A port on 127.0.0.1 that nothing listens on.
int unusedPort()
{
    // The port in the address stays zero, so bind() lets the system choose a free one and
    // getsockname() reads which. As listen() is not called and the socket is closed, a connection
    // to that port is refused.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    ::close(fd);
    // The address holds the port in network byte order.
    return ntohs(a.sin_port);
}

} // namespace

// Qt Test calls initTestCase() once and init() before each test function, and again before each
// data row, so rows do not inherit settings, credentials or prompt counts from one another.
class TestSoapClient : public QObject
{
    Q_OBJECT

    std::unique_ptr<GatewaySimulator> m_gateway;
    // Created anew by init(), so rio() may be used only from then on.
    std::unique_ptr<THTTPRIO> m_proxy;
    THTTPRIO &rio() { return *m_proxy; }
    ScriptedPrompt m_prompt;

    // The caller's per-call order: endpoint, agent, charset, interface.
    std::unique_ptr<Service1Soap> prepare(const QString &url)
    {
        // setURL() throws at once for a scheme it does not support, so with such an endpoint
        // nothing after this line runs.
        rio().setURL(url);
        rio().HTTPWebNode.Agent = QStringLiteral("Borland SOAP 1.2");
        // Adds the charset to the Content-Type header; charsetOffNamesNoCharset() shows the header
        // without it.
        rio().HTTPWebNode.UseUTF8InHeader = true;
        return GetService1Soap(rio());
    }
    // The balance, asking the prompt as the window does when credentials
    // are wanted: three times at most, a cancel ending the call silently.
    QString balance(const QString &url)
    {
        return outcome([&] {
            // Each round is a complete new call through prepare(). Only ECredentialsWanted leads
            // to another round; a result or any other exception leaves the loop and is turned into
            // text by outcome().
            for (int round = 0;; ++round) {
                try {
                    return prepare(url)->GetUserInfo(QStringLiteral("demo"), QStringLiteral("demo-password"));
                } catch (const ECredentialsWanted &wanted) {
                    // Rounds 0, 1 and 2 each ask once. When the fourth call is refused as well,
                    // the exception goes on to the caller, so three prompts go with four calls.
                    if (round == 3)
                        throw;
                    ++m_prompt.asked;
                    m_prompt.lastForProxy = wanted.forProxy();
                    if (!m_prompt.answer)
                        throw platform::SilentAbort();
                    // Works on a copy, because the scheme comes from this challenge and the
                    // scripted answer must stay without one for the next round.
                    Credentials given = *m_prompt.answer;
                    given.scheme = wanted.challenge();
                    // The credentials are handed over with the URL and the proxy flag of the
                    // refusal, so that the next round sends them to the side that asked.
                    rio().giveCredentials(wanted.url(), wanted.forProxy(), given);
                }
            }
        });
    }

private slots:
    void initTestCase()
    {
        // Has to come before the first GetService1Soap(), which every call in these tests relies
        // on.
        RegisterService1Soap();
        m_gateway = std::make_unique<GatewaySimulator>();
    }
    void init()
    {
        // Also empties the request log; the tests that expect no request at all depend on that.
        m_gateway->reset();
        m_prompt = ScriptedPrompt();
        m_proxy = std::make_unique<THTTPRIO>(); // nothing kept from another test
        TransportSettings fast;
        // Short, so that a server that stays silent is given up after two seconds. The total limit
        // is kept well above it, which makes the idle limit the one that ends such a call.
        fast.idle = std::chrono::seconds(2);
        fast.total = std::chrono::seconds(20);
        rio().setTransportSettings(fast);
    }

    void getUserInfoRequestExactly()
    {
        QCOMPARE(balance(m_gateway->url()), QStringLiteral("ok:demo/演示账户/100.00/0"));
        const QJsonObject r = m_gateway->requests().last().toObject();
        // Compared as a whole string, so a change of element order, namespace prefix or blanks in
        // the envelope fails here even if the XML means the same.
        QCOMPARE(r.value("body").toString(),
                 QStringLiteral(
                     "<?xml version=\"1.0\"?><SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                     "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
                     "<SOAP-ENV:Body><GetUserInfo xmlns=\"http://tempuri.org/\"><uid>demo</uid><pwd>demo-password</pwd>"
                     "</GetUserInfo></SOAP-ENV:Body></SOAP-ENV:Envelope>"));
        const QJsonObject h = r.value("headers").toObject();
        QCOMPARE(h.value("SOAPAction").toString(), QStringLiteral("\"http://tempuri.org/GetUserInfo\""));
        QCOMPARE(h.value("Content-Type").toString(), QStringLiteral("text/xml; charset=\"utf-8\""));
        QCOMPARE(h.value("User-Agent").toString(), QStringLiteral("Borland SOAP 1.2"));
        // The header must agree with the length the simulator recorded for the body.
        QCOMPARE(h.value("Content-Length").toString().toInt(), r.value("length").toInt());
        QCOMPARE(h.value("Cache-Control").toString(), QStringLiteral("no-cache"));
    }

    void sendMessagesRequestExactly()
    {
        // Goes through outcome() directly, as balance() only calls GetUserInfo, and so has no
        // prompt loop.
        const QString result = outcome([&] {
            return prepare(m_gateway->url())
                ->SendMessages(QStringLiteral(" demo"), QStringLiteral("demo-password"),
                               QStringLiteral("13800000001,13800000002"), QStringLiteral("会员日<八折>&\r\n欢迎"), QString());
        });
        // The leading blank must reach the gateway unchanged. If the client trimmed it, the
        // account would be found and the result would not be -1.
        QCOMPARE(result, QStringLiteral("ok:-1")); // " demo" is no account
        const QJsonObject r = m_gateway->requests().last().toObject();
        // The message shows the escaping: the angle brackets and the ampersand become entities,
        // while CR LF is sent as it is. The empty time is still sent, as an element without
        // content.
        QCOMPARE(r.value("body").toString(),
                 QStringLiteral(
                     "<?xml version=\"1.0\"?><SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                     "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
                     "<SOAP-ENV:Body><SendMessages xmlns=\"http://tempuri.org/\"><uid> demo</uid><pwd>demo-password</pwd>"
                     "<tos>13800000001,13800000002</tos><msg>会员日&lt;八折&gt;&amp;\r\n欢迎</msg><otime></otime>"
                     "</SendMessages></SOAP-ENV:Body></SOAP-ENV:Envelope>"));
        QCOMPARE(r.value("headers").toObject().value("SOAPAction").toString(),
                 QStringLiteral("\"http://tempuri.org/SendMessages\""));
        // What the service read: UTF-8 characters, and the line break as one
        // LF (XML end-of-line handling), as gateways built for this form read it.
        QCOMPARE(r.value("params").toObject().value("msg").toString(), QStringLiteral("会员日<八折>&\n欢迎"));
        QCOMPARE(r.value("params").toObject().value("otime").toString(), QString());
    }

    void charsetOffNamesNoCharset()
    {
        // Set up by hand, because prepare() would switch the charset on again.
        rio().setURL(m_gateway->url());
        rio().HTTPWebNode.UseUTF8InHeader = false;
        GetService1Soap(rio())->GetUserInfo(QStringLiteral("demo"), QStringLiteral("demo-password"));
        QCOMPARE(m_gateway->requests().last().toObject().value("headers").toObject().value("Content-Type").toString(),
                 QStringLiteral("text/xml"));
    }

    void everyOperationOfTheContract()
    {
        auto service = prepare(m_gateway->url());
        // For the three sending operations only the length of the returned text is checked, ten
        // characters, not its value.
        QCOMPARE(service->SendFax("demo", "demo-password", "010", "me", "t", QByteArray("abc"), "f.tif").size(), 10);
        QCOMPARE(service->SendVoice("demo", "demo-password", "1", "txt", "0", QByteArray(5, 'x'), "", "", "").size(), 10);
        QCOMPARE(service->SendMMS("demo", "demo-password", "1", "t", "c", QByteArray(), "a.gif").size(), 10);
        QCOMPARE(service->EditUserPwd("demo", "demo-password", "new"), QStringLiteral("1"));
        // The reply has the form name/title/balance/number, and the first section is the account.
        // Getting it with the new password proves that the change took effect.
        QCOMPARE(service->GetUserInfo("demo", "new").section('/', 0, 0), QStringLiteral("demo"));
        const QJsonArray log = m_gateway->requests();
        // The log is in call order, so entry 0 is the fax and entry 1 the voice call. The lengths
        // are those of the data given above, 3 and 5 bytes, as the service read them.
        QCOMPARE(log.at(0).toObject().value("params").toObject().value("Bytes_length").toInt(), 3);
        QCOMPARE(log.at(1).toObject().value("params").toObject().value("FileBytes_length").toInt(), 5);
        // Puts the old password back, since the simulator is shared with the tests that run later
        // and log in with it.
        service->EditUserPwd("demo", "new", "demo-password");
    }

    void endpointSchemes_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("ftp") << QStringLiteral("ftp://127.0.0.1/x");
        QTest::newRow("no scheme") << QStringLiteral("127.0.0.1:8080/Service1.asmx");
        QTest::newRow("words") << QStringLiteral("gateway");
        QTest::newRow("file") << QStringLiteral("file:///etc/passwd");
    }
    void endpointSchemes()
    {
        QFETCH(QString, url);
        // Only setURL() is called, which shows that the refusal comes from there and not from the
        // later call. If the URL were accepted, the outcome would be a bare "ok:" and the
        // comparison would fail.
        QCOMPARE(outcome([&] {
                     rio().setURL(url);
                     return QString();
                 }),
                 QStringLiteral("ESOAPHTTPException:Invalid url '%1' - only supports 'http' and 'https' schemes").arg(url));
        QCOMPARE(m_gateway->requests().size(), 0);
    }

    void emptyEndpointSendsNothing()
    {
        // An empty URL has a message of its own, different from the one for an unsupported scheme.
        QCOMPARE(balance(QString()),
                 QStringLiteral("ESOAPHTTPException:No WSDL or URL property was set in the THTTPRIO component. "
                                "You must set the WSDL or URL property before invoking the Web Service"));
        QCOMPARE(m_gateway->requests().size(), 0);
    }

    void connectionRefused()
    {
        const QString url = QStringLiteral("http://127.0.0.1:%1/Service1.asmx").arg(unusedPort());
        const QString result = balance(url);
        // The middle of the message comes from the transport and is not fixed here; only the class
        // in front and the URL and SOAPAction at the end are. The action stands without the quotes
        // it has in the header.
        QVERIFY2(result.startsWith(QStringLiteral("ESOAPHTTPException:")), qPrintable(result));
        QVERIFY2(result.endsWith(QStringLiteral(" - URL:%1 - SOAPAction:http://tempuri.org/GetUserInfo").arg(url)),
                 qPrintable(result));
        // The whole message has to stay on one line.
        QVERIFY(!result.contains(QLatin1Char('\n')));
    }

    void serverThatNeverAnswers()
    {
        // One entry affects one call here, so the second call below gets the normal reply.
        m_gateway->script({reply({{"hang", true}})});
        QElapsedTimer timer;
        timer.start();
        const QString result = balance(m_gateway->url());
        QVERIFY2(result.startsWith(QStringLiteral("ESOAPHTTPException:")) && result.contains(QStringLiteral(" - URL:")),
                 qPrintable(result));
        // Well above the idle limit of 2 seconds from init() and well below the total of 20, so a
        // pass means that the idle limit ended the call.
        QVERIFY(timer.elapsed() < 10000);
        // The proxy is usable again.
        QCOMPARE(balance(m_gateway->url()), QStringLiteral("ok:demo/演示账户/100.00/0"));
    }

    void statusAndContentType_data()
    {
        QTest::addColumn<QJsonObject>("script");
        QTest::addColumn<QString>("expected"); // %1: the endpoint
        QTest::newRow("404") << reply(
            {{"status", 404}, {"reason", "Not Found"}, {"content_type", "text/html"}, {"body", "<html/>"}})
                             << QStringLiteral("ESOAPHTTPException:Not Found (404) - '%1'");
        // The status itself is reported as the failure, as for 404 and 503.
        QTest::newRow("302 is not followed") << reply({{"status", 302}, {"reason", "Found"}, {"body", ""}})
                                             << QStringLiteral("ESOAPHTTPException:Found (302) - '%1'");
        QTest::newRow("503") << reply({{"status", 503}, {"reason", "Service Unavailable"}, {"body", "x"}})
                             << QStringLiteral("ESOAPHTTPException:Service Unavailable (503) - '%1'");
        // A fault in the body takes precedence over the status: with 500 or 200 the caller gets
        // the same ERemotableException with the text of the fault.
        QTest::newRow("500 with fault") << reply({{"status", 500}, {"fault", QJsonObject{{"string", "账户已停用"}}}})
                                        << QStringLiteral("ERemotableException:账户已停用");
        QTest::newRow("200 with fault") << reply({{"status", 200}, {"fault", QJsonObject{{"string", "账户已停用"}}}})
                                        << QStringLiteral("ERemotableException:账户已停用");
        QTest::newRow("text/html")
            << reply({{"content_type", "text/html"}, {"body", "<html>busy</html>"}})
            << QStringLiteral(
                   "ESOAPHTTPException:Received content of invalid Content-Type setting: text/html - SOAP expects \"text/xml\"");
        // The type is refused in upper case too, and the message repeats it as the server wrote
        // it.
        QTest::newRow("TEXT/PLAIN")
            << reply({{"content_type", "TEXT/PLAIN"}, {"body", "busy"}})
            << QStringLiteral(
                   "ESOAPHTTPException:Received content of invalid Content-Type setting: TEXT/PLAIN - SOAP expects \"text/xml\"");
        // With a charset parameter the same type passes the check, and the body goes to the XML
        // parser. The failure is then about the root element, where ":html" is html with an empty
        // namespace before the colon.
        QTest::newRow("text/html with charset is parsed")
            << reply({{"content_type", "text/html; charset=utf-8"}, {"body", "<html><body>busy</body></html>"}})
            << QStringLiteral("ESOAPDomConvertError:DocumentElement http://schemas.xmlsoap.org/soap/envelope/:Envelope expected, "
                              ":html found");
        QTest::newRow("empty body") << reply({{"body", ""}}) << QStringLiteral("EDOMParseError:Document is empty\r\nLine: 1\r\n");
        // Blanks around a result are kept.
        QTest::newRow("result as scripted") << reply({{"result", "  7 "}}) << QStringLiteral("ok:  7 ");
    }
    void statusAndContentType()
    {
        QFETCH(QJsonObject, script);
        QFETCH(QString, expected);
        m_gateway->script({script});
        // The endpoint is filled in only where the row has a %1, since QString::arg() warns when
        // there is no marker to replace.
        QCOMPARE(balance(m_gateway->url()), expected.contains(QLatin1String("%1")) ? expected.arg(m_gateway->url()) : expected);
    }

    void statusCodeTravelsWithTheFailure()
    {
        m_gateway->script({reply({{"status", 404}, {"reason", "Not Found"}, {"body", ""}})});
        // Calls without outcome(), because that would reduce the exception to text and lose the
        // status code.
        try {
            prepare(m_gateway->url())->GetUserInfo("demo", "demo-password");
            // Reached only if nothing was thrown; without it the test would pass on a call that
            // succeeds.
            QFAIL("no failure");
        } catch (const ESOAPHTTPException &e) {
            QCOMPARE(e.statusCode(), 404);
        }
    }

    void longBodyArrivesComplete()
    {
        QStringList numbers;
        // The index is padded to eight digits, so each number has 11: 13800000000 up to
        // 13800009999. With the 9,999 commas that makes 119,999 characters, above the 98,304
        // required below.
        for (int i = 0; i < 10000; ++i)
            numbers << QStringLiteral("138%1").arg(i, 8, 10, QLatin1Char('0'));
        const QString tos = numbers.join(QLatin1Char(','));
        const QString result = outcome([&] {
            return prepare(m_gateway->url())->SendMessages("demo", "demo-password", tos, QStringLiteral("通知"), QString());
        });
        QCOMPARE(result, QStringLiteral("ok:-3")); // 10,000 numbers cost more than the balance
        const QJsonObject r = m_gateway->requests().last().toObject();
        QVERIFY(r.value("length").toInt() > 32768 * 3);
        QCOMPARE(r.value("headers").toObject().value("Content-Length").toString().toInt(), r.value("length").toInt());
        // Counted in UTF-8 bytes, not characters, as the two Chinese characters of the message
        // take three bytes each.
        QCOMPARE(r.value("body").toString().toUtf8().size(), r.value("length").toInt());
        QCOMPARE(r.value("params").toObject().value("tos").toString(), tos);
    }

    void credentialPromptResends()
    {
        m_gateway->script({reply({{"require_auth", "op:secret"}})});
        // The scheme is left empty; balance() fills it in from the challenge.
        m_prompt.answer = Credentials{QStringLiteral("op"), QStringLiteral("secret"), QString()};
        QCOMPARE(balance(m_gateway->url()), QStringLiteral("ok:demo/演示账户/100.00/0"));
        QCOMPARE(m_prompt.asked, 1);
        QVERIFY(!m_prompt.lastForProxy);
        const QJsonArray log = m_gateway->requests();
        // Exactly two requests: the refused one, and the resend with credentials that the service
        // then carries out.
        QCOMPARE(log.size(), 2);
        QCOMPARE(log.at(0).toObject().value("auth").toString(), QStringLiteral("refused"));
        QCOMPARE(log.at(1).toObject().value("operation").toString(), QStringLiteral("GetUserInfo"));
    }

    // Each scheme a server or a proxy may ask for: the prompt says which,
    // and the resend carries the credentials in that scheme.
    void credentialSchemes_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<bool>("forProxy");
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("server, Digest") << "digest" << false << "Authorization"
                                        << "Digest ";
        QTest::newRow("proxy, Basic (407)") << "proxy-basic" << true << "Proxy-Authorization"
                                            << "Basic ";
        QTest::newRow("proxy, Digest (407)") << "proxy-digest" << true << "Proxy-Authorization"
                                             << "Digest ";
    }
    void credentialSchemes()
    {
        QFETCH(QString, scheme);
        QFETCH(bool, forProxy);
        QFETCH(QString, header);
        QFETCH(QString, prefix);
        m_gateway->script({reply({{"require_auth", "op:secret"}, {"auth_scheme", scheme}})});
        m_prompt.answer = Credentials{QStringLiteral("op"), QStringLiteral("secret"), QString()};
        QString url = m_gateway->url();
        // Kept to be put back after the call, since the environment belongs to the whole process
        // and later tests use it too.
        const QByteArray noProxy = qgetenv("NO_PROXY");
        if (forProxy) {
            // The simulator stands in for the proxy of a gateway elsewhere.
            qputenv("http_proxy", QStringLiteral("http://127.0.0.1:%1").arg(m_gateway->port()).toLatin1());
            // An exemption listed in either variable could make the client go round the proxy.
            qunsetenv("NO_PROXY");
            qunsetenv("no_proxy");
            // Names under .invalid never resolve, so the call can succeed only if the request is
            // handed to the proxy.
            url = QStringLiteral("http://gateway.invalid/Service1.asmx");
        }
        const QString result = balance(url);
        // Restored before the first comparison, because a failing QCOMPARE leaves the function at
        // once and the changed environment would reach the following tests.
        if (forProxy) {
            qunsetenv("http_proxy");
            qputenv("NO_PROXY", noProxy);
            qputenv("no_proxy", noProxy);
        }
        QCOMPARE(result, QStringLiteral("ok:demo/演示账户/100.00/0"));
        QCOMPARE(m_prompt.asked, 1);
        QCOMPARE(m_prompt.lastForProxy, forProxy);
        const QJsonArray log = m_gateway->requests();
        // The first entry is the refusal and the last the accepted resend; the number of requests
        // in between is left open.
        QCOMPARE(log.first().toObject().value("auth").toString(), QStringLiteral("refused"));
        const QJsonObject last = log.last().toObject();
        QCOMPARE(last.value("operation").toString(), QStringLiteral("GetUserInfo"));
        // Checking the header by name also shows that proxy credentials travel in
        // Proxy-Authorization and those for the server in Authorization.
        QVERIFY(last.value("headers").toObject().value(header).toString().startsWith(prefix));
    }

    // A reply beyond the cap ends the call as a transport failure, and the
    // proxy works again afterwards.
    void replyLargerThanTheCapIsRefused()
    {
        // Starts from the default settings, so the short timeouts from init() no longer apply in
        // this test.
        TransportSettings capped;
        capped.maxReplyBytes = 4096;
        rio().setTransportSettings(capped);
        // The result alone has 10,000 characters, more than twice the cap of 4096 bytes.
        m_gateway->script({reply({{"result", QString(10000, QLatin1Char('x'))}})});
        QCOMPARE(
            balance(m_gateway->url()),
            QStringLiteral("ESOAPHTTPException:网关的回复超过 4096 字节 - URL:%1 - SOAPAction:http://tempuri.org/GetUserInfo")
                .arg(m_gateway->url()));
        // The cap is still set, but the ordinary reply fits under it.
        QCOMPARE(balance(m_gateway->url()), QStringLiteral("ok:demo/演示账户/100.00/0"));
    }

    // Each failure of one transport names its own cause.
    void transportErrorTextsBelongToTheirCall()
    {
        const QString refused = QStringLiteral("http://127.0.0.1:%1/Service1.asmx").arg(unusedPort());
        // Both failures happen on the same THTTPRIO, one directly after the other, so an error
        // text left over from the first would show up in the second.
        const QString first = balance(refused);
        m_gateway->script({reply({{"hang", true}})});
        TransportSettings quick;
        // Shorter than the total limit, so the idle limit is reached first, and the text must name
        // this one second.
        quick.idle = std::chrono::seconds(1);
        quick.total = std::chrono::seconds(2);
        rio().setTransportSettings(quick);
        const QString second = balance(m_gateway->url());
        QVERIFY2(first.contains(QLatin1String("connect"), Qt::CaseInsensitive), qPrintable(first));
        QVERIFY2(second.contains(QStringLiteral("网关 1 秒没有任何回应")), qPrintable(second));
        QVERIFY2(!second.contains(QLatin1String("connect"), Qt::CaseInsensitive), qPrintable(second));
    }

    void cancelledPromptEndsSilently()
    {
        m_gateway->script({reply({{"require_auth", "op:secret"}})});
        // init() left the prompt without an answer, which counts as a cancel: it is asked once,
        // nothing is resent, and no error text comes out.
        QCOMPARE(balance(m_gateway->url()), QStringLiteral("silent"));
        QCOMPARE(m_prompt.asked, 1);
        QCOMPARE(m_gateway->requests().size(), 1);
    }

    void wrongCredentialsAreAskedAgainThenReported()
    {
        // This single entry goes on refusing until the right credentials arrive, so it covers all
        // four calls.
        m_gateway->script({reply({{"require_auth", "op:secret"}})});
        m_prompt.answer = Credentials{QStringLiteral("op"), QStringLiteral("wrong"), QString()};
        // After the third prompt the user gets the plain 401 failure instead of another question.
        QCOMPARE(balance(m_gateway->url()), QStringLiteral("ESOAPHTTPException:Unauthorized (401) - '%1'").arg(m_gateway->url()));
        QCOMPARE(m_prompt.asked, 3);
    }

    void tls()
    {
        QTemporaryDir certs;
        // The certificates are made anew for each run, in a directory that is removed with the
        // object. Without them no check below means anything, so a failing script ends the test
        // here.
        QCOMPARE(QProcess::execute(QStringLiteral(MAKE_TEST_CERTS), {certs.path()}), 0);
        const auto file = [&](const char *name) { return certs.filePath(QLatin1String(name)); };
        TransportSettings trustTestCa;
        trustTestCa.trustedCertificatesFile = file("ca.pem");

        // A self-signed server is refused, also when the test CA is trusted.
        {
            // This simulator ends with the block, before the next one starts.
            GatewaySimulator selfSigned({"--tls-cert", file("selfsigned.pem"), "--tls-key", file("selfsigned.key")});
            rio().setTransportSettings(trustTestCa);
            const QString result = balance(selfSigned.url());
            QVERIFY2(result.startsWith(QStringLiteral("ESOAPHTTPException:")), qPrintable(result));
            QVERIFY2(
                result.endsWith(QStringLiteral(" - URL:%1 - SOAPAction:http://tempuri.org/GetUserInfo").arg(selfSigned.url())),
                qPrintable(result));
        }
        // The same server is called twice below, first with the default settings and then with the
        // test CA. Only the trust changes, so the differing results can come from nothing else.
        GatewaySimulator signedByTestCa({"--tls-cert", file("server.pem"), "--tls-key", file("server.key")});
        signedByTestCa.trustForControl(file("ca.pem"));
        // Not trusted by the system's store.
        rio().setTransportSettings(TransportSettings());
        QVERIFY(balance(signedByTestCa.url()).startsWith(QStringLiteral("ESOAPHTTPException:")));
        // Trusted once the test trusts its CA.
        rio().setTransportSettings(trustTestCa);
        QCOMPARE(balance(signedByTestCa.url()), QStringLiteral("ok:demo/演示账户/100.00/0"));
        // The right CA but another host name.
        GatewaySimulator otherHost({"--tls-cert", file("otherhost.pem"), "--tls-key", file("otherhost.key")});
        // The test CA is still trusted from the call before, so what refuses this server is its
        // name.
        QVERIFY(balance(otherHost.url()).startsWith(QStringLiteral("ESOAPHTTPException:")));
    }
};

// The generated main() uses a QCoreApplication and needs no display. The .moc file is included
// after it because a Q_OBJECT class declared in a .cpp file needs its generated code there.
QTEST_GUILESS_MAIN(TestSoapClient)
#include "tst_soapclient.moc"
