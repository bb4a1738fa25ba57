/*
 * Checks the text that comes out of SOAP reply parsing and the exact bytes of one built request.
 * Most cases are rows of a table: a reply goes through outcome(), which gives one string, either
 * "ok:" and the value or the exception's name and message, and a single comparison judges it. The
 * remaining tests need more than a row can hold, such as a re-encoded reply, the extra fields of a
 * fault, a time limit or a request. No state passes from one test to the next.
 */
#include "platform/soap/SoapEnvelope.h"
#include "platform/soap/SoapExceptions.h"
#include "tests/support/SoapOutcome.h"

#include <QElapsedTimer>
#include <QtTest>

using namespace platform::soap;

namespace {

// Body and header are pasted in as they are, so callers pass finished markup and must escape text
// themselves. The prefix soap is bound on the root, which lets fragments use it without declaring
// it.
QByteArray envelope(const QByteArray &body, const QByteArray &header = {})
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
        + header + "<soap:Body>" + body + "</soap:Body></soap:Envelope>";
}

// Parsing runs inside the lambda, so that an exception becomes text to compare and failing replies
// can share one table with good ones.
QString outcome(const QByteArray &reply)
{
    return soapOutcome([&] { return parseReply(reply); });
}

} // namespace

class TestSoapReply : public QObject
{
    Q_OBJECT

private slots:
    void replies_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("expected");
        // Children inherit this default namespace, and the error messages below quote it as part
        // of the response element.
        const QByteArray r = "<GetUserInfoResponse xmlns=\"http://tempuri.org/\">";
        const QByteArray e = "</GetUserInfoResponse>";
        QTest::newRow("one child of any name")
            << envelope(r + "<Anything>demo/x/9.50/0</Anything>" + e) << QStringLiteral("ok:demo/x/9.50/0");
        // GetUserInfoResult merely ends in Result and is passed over, so the value is 3 and not 2.
        QTest::newRow("several, one Result")
            << envelope(r + "<a>1</a><GetUserInfoResult>2</GetUserInfoResult><Result>3</Result>" + e) << QStringLiteral("ok:3");
        QTest::newRow("result name without regard to case")
            << envelope(r + "<a>1</a><RESULT>3</RESULT>" + e) << QStringLiteral("ok:3");
        // Both names count, in either case, and the later element wins: 1 is read first, then 2
        // replaces it.
        QTest::newRow("last of Result and Return")
            << envelope(r + "<Result>1</Result><return>2</return>" + e) << QStringLiteral("ok:2");
        // With two children and neither called Result or Return there is nothing to choose by, so
        // the reply is refused. A lone child is accepted under any name.
        QTest::newRow("several without Result")
            << envelope(r + "<a>1</a><b>2</b>" + e)
            << QStringLiteral("ESOAPDomConvertError:SOAP Response Packet: result element expected, received "
                              "\"<GetUserInfoResponse xmlns=\"http://tempuri.org/\"><a>1</a><b>2</b></GetUserInfoResponse>\"");
        // The separate start and end tags come back as one self-closing tag: the message quotes
        // the element as written out again, not the bytes received.
        QTest::newRow("no child in response")
            << envelope(r + e)
            << QStringLiteral("ESOAPDomConvertError:SOAP Response Packet: result element expected, received "
                              "\"<GetUserInfoResponse xmlns=\"http://tempuri.org/\"/>\"");
        // A Body without a response element is a success with an empty value, unlike a response
        // element without a child.
        QTest::newRow("empty Body") << envelope("") << QStringLiteral("ok:");
        QTest::newRow("empty result element") << envelope(r + "<R/>" + e) << QStringLiteral("ok:");
        // Elements inside the result stay in the value as markup, and the inherited namespace is
        // not written onto them.
        QTest::newRow("markup inside") << envelope(r + "<R>a<b>c</b>d</R>" + e) << QStringLiteral("ok:a<b>c</b>d");
        // The carriage return has to be a character reference, because an XML parser turns a
        // literal one into a line feed.
        QTest::newRow("escaped text") << envelope(r + "<R>1 &lt; 2 &amp;&#13;</R>" + e) << QStringLiteral("ok:1 < 2 &\r");
        QTest::newRow("chinese") << envelope(r + "<R>余额</R>" + e) << QStringLiteral("ok:余额");
        QTest::newRow("response element name plays no part")
            << envelope("<x:Other xmlns:x=\"urn:o\"><v>7</v></x:Other>") << QStringLiteral("ok:7");
        // The message is the faultstring alone; the code is not mixed into it.
        QTest::newRow("fault") << envelope(
            "<soap:Fault><faultcode>soap:Server</faultcode><faultstring>账户已停用</faultstring></soap:Fault>")
                               << QStringLiteral("ERemotableException:账户已停用");
        QTest::newRow("fault children without regard to case")
            << envelope("<soap:Fault><FaultString>boom</FaultString></soap:Fault>") << QStringLiteral("ERemotableException:boom");
        QTest::newRow("fault without string")
            << envelope("<soap:Fault><faultcode>c</faultcode></soap:Fault>") << QStringLiteral("ERemotableException:");
        // The root is judged by namespace as well as by name. Its prefix does not matter, and the
        // message shows the pair as namespace, colon, local name.
        QTest::newRow("SOAP 1.2 envelope")
            << QByteArray("<e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\"><e:Body/></e:Envelope>")
            << QStringLiteral("ESOAPDomConvertError:DocumentElement http://schemas.xmlsoap.org/soap/envelope/:Envelope expected, "
                              "http://www.w3.org/2003/05/soap-envelope:Envelope found");
        // The root has no namespace, so nothing stands before the colon in ":html".
        QTest::newRow("other root") << QByteArray("<html><body/></html>")
                                    << QStringLiteral("ESOAPDomConvertError:DocumentElement "
                                                      "http://schemas.xmlsoap.org/soap/envelope/:Envelope expected, :html found");
        QTest::newRow("empty Envelope") << QByteArray("<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"/>")
                                        << QStringLiteral("ESOAPDomConvertError:Invalid SOAP response");
        // The argument closes the Body that envelope() opened and opens another, which leaves two
        // empty ones side by side.
        QTest::newRow("two Bodies") << envelope("</soap:Body><soap:Body>")
                                    << QStringLiteral("ESOAPDomConvertError:Invalid SOAP response");
        QTest::newRow("two Headers") << envelope("", "<soap:Header/><soap:Header/>")
                                     << QStringLiteral("ESOAPDomConvertError:Invalid SOAP response");
        QTest::newRow("header ignored") << envelope(r + "<R>x</R>" + e, "<soap:Header><Trace>1</Trace></soap:Header>")
                                        << QStringLiteral("ok:x");
        // The attribute's value decides, not its presence: 0 lets the unhandled header pass.
        QTest::newRow("mustUnderstand 0") << envelope(r + "<R>x</R>" + e,
                                                      "<soap:Header><Auth soap:mustUnderstand=\"0\"/></soap:Header>")
                                          << QStringLiteral("ok:x");
        QTest::newRow("mustUnderstand 1")
            << envelope(r + "<R>x</R>" + e, "<soap:Header><Auth soap:mustUnderstand=\"1\"/></soap:Header>")
            << QStringLiteral("ERemotableException:Soap header Auth with attribute 'mustUnderstand' set to true was not handled");
        // The value is compared without regard to case, and the message names the header by its
        // local name, without the prefix s.
        QTest::newRow("mustUnderstand TRUE")
            << envelope(r + "<R>x</R>" + e, "<soap:Header><s:Sess xmlns:s=\"urn:s\" soap:mustUnderstand=\"TRUE\"/></soap:Header>")
            << QStringLiteral("ERemotableException:Soap header Sess with attribute 'mustUnderstand' set to true was not handled");
        QTest::newRow("empty body") << QByteArray() << QStringLiteral("EDOMParseError:Document is empty\r\nLine: 1\r\n");
        QTest::newRow("not well-formed")
            << QByteArray("<?xml version=\"1.0\"?>\n<soap:Envelope xmlns:soap=\"x\">\n<a></b>\n")
            << QStringLiteral("EDOMParseError:Opening and ending tag mismatch: a line 3 and b\r\nLine: 3\r\n<a></b>");
        // The quoted source stops at 40 characters: the 3 of "<r>" and 37 of the 60 x's.
        QTest::newRow("source text cut to 40 characters")
            << QByteArray("<r>") + QByteArray(60, 'x') + "&bogus;</r>"
            << QStringLiteral("EDOMParseError:Entity 'bogus' not defined\r\nLine: 1\r\n<r>") + QString(37, QLatin1Char('x'));
        QTest::newRow("document type declaration")
            << QByteArray("<?xml version=\"1.0\"?>\n<!DOCTYPE x [<!ENTITY e \"v\">]>\n<x>&e;</x>")
            << QStringLiteral("EDOMParseError:SOAP 消息中不允许有文档类型声明\r\nLine: 2\r\n<!DOCTYPE x [<!ENTITY e \"v\">]>");
        QTest::newRow("gbk declared") << QByteArray(
            "<?xml version=\"1.0\" encoding=\"GBK\"?><soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
            "<soap:Body><r><v>\xD3\xE0\xB6\xEE</v></r></soap:Body></soap:Envelope>")
                                      << QStringLiteral("ok:余额");
    }
    void replies()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, expected);
        QCOMPARE(outcome(reply), expected);
    }

    // The declared encoding is changed along with the bytes, so that the byte order mark and the
    // XML declaration agree.
    void utf16WithByteOrderMark()
    {
        const QString text = QString::fromUtf8(envelope("<r><v>余额</v></r>"));
        QByteArray utf16("\xFF\xFE");
        // utf16() gives units in the machine's own byte order, which fits the mark FF FE on a
        // little-endian machine. The size counts 16-bit units, hence two bytes for each.
        utf16 += QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
        // Lengths are given because the literals hold zero bytes: 5 characters make 10 bytes, 6
        // make 12. The literals are split so that a digit after \0 is not read as part of an octal
        // escape, as in \01.
        utf16.replace(QByteArray("u\0t\0f\0-\0"
                                 "8\0",
                                 10),
                      QByteArray("u\0t\0f\0-\0"
                                 "1\0"
                                 "6\0",
                                 12));
        QCOMPARE(outcome(utf16), QStringLiteral("ok:余额"));
    }

    // outcome() shows the message only, so the exception is caught here to reach its other fields.
    // The detail is the markup inside the detail element, without the element's own tags.
    void faultCarriesCodeActorAndDetail()
    {
        try {
            parseReply(envelope("<soap:Fault><faultcode>soap:Client</faultcode><faultstring>bad</faultstring>"
                                "<faultactor>urn:gw</faultactor><detail><e>1</e></detail></soap:Fault>"));
            // Reached only when parseReply returns normally.
            QFAIL("no fault");
        } catch (const ERemotableException &e) {
            QCOMPARE(e.faultCode(), QStringLiteral("soap:Client"));
            QCOMPARE(e.faultActor(), QStringLiteral("urn:gw"));
            QCOMPARE(e.faultDetail(), QStringLiteral("<e>1</e>"));
        }
    }

    // The entities nest ten to a level, so lol9 stands for 10 to the 9th copies of "lol", about 3
    // billion characters. The parser has to refuse the document before expanding it.
    void billionLaughsFailsFast()
    {
        QByteArray bomb = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
        bomb += "<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">";
        for (int i = 2; i <= 9; ++i) {
            // For i = 2 this collects ten references to lol1, which become the text of lol2.
            QByteArray refs;
            for (int j = 0; j < 10; ++j)
                refs += "&lol" + QByteArray::number(i - 1) + ";";
            bomb += "<!ENTITY lol" + QByteArray::number(i) + " \"" + refs + "\">";
        }
        bomb += "]><soap:Envelope "
                "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><r><v>&lol9;</v></r></soap:Body></"
                "soap:Envelope>";
        QElapsedTimer timer;
        timer.start();
        QVERIFY(outcome(bomb).startsWith(QStringLiteral("EDOMParseError:")));
        // The limit is in milliseconds and covers the whole parse.
        QVERIFY(timer.elapsed() < 1000);
    }

    // Two things are checked: the reply is refused as a parse error, and the message does not
    // carry text of the named file, whose entry for root begins with "root:".
    void externalEntityIsNeverRead()
    {
        const QByteArray xxe =
            "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
            "<soap:Envelope "
            "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><r><v>&x;</v></r></soap:Body></soap:Envelope>";
        const QString result = outcome(xxe);
        QVERIFY(result.startsWith(QStringLiteral("EDOMParseError:")));
        QVERIFY(!result.contains(QLatin1String("root:")));
    }

    void requestDocument()
    {
        InterfaceInfo info;
        info.namespaceUri = QStringLiteral("http://tempuri.org/");
        const Operation op{QStringLiteral("SendFax"),
                           {{QStringLiteral("uid"), ParamType::Text},
                            {QStringLiteral("Bytes"), ParamType::Bytes},
                            {QStringLiteral("title"), ParamType::Text}}};
        // Values pair with the parameters by position. Text escapes <, > and & but keeps quotes
        // and line ends, bytes become Base64 ("abc" gives YWJj), and a null string still writes
        // its empty element.
        const QByteArray doc = buildRequest(info, op, {QStringLiteral("a<&>\"'\r\n"), QByteArray("abc"), QString()});
        QCOMPARE(
            doc,
            QByteArray("<?xml version=\"1.0\"?><SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                       "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
                       "<SOAP-ENV:Body><SendFax xmlns=\"http://tempuri.org/\"><uid>a&lt;&amp;&gt;\"'\r\n</uid>"
                       "<Bytes>YWJj</Bytes><title></title></SendFax></SOAP-ENV:Body></SOAP-ENV:Envelope>"));
    }
};

// No widget is used, so the tests run on a core application without a display.
QTEST_GUILESS_MAIN(TestSoapReply)
#include "tst_soapreply.moc"
