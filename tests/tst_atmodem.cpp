#include "sms/AtModem.h"
#include "sms/ModemReplies.h"
#include "tests/support/FakeSerialPort.h"

#include <QtTest>

using sms::AtModem;
using namespace std::chrono_literals;

// Test columns hold their values by meta-type, so the enum is declared as one before addColumn and
// QFETCH use it. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(AtModem::Outcome)

namespace {

// Turns the reply's standard strings into the type of the expected column, so that QCOMPARE can
// set the two lists against each other. Order and length are kept, and an empty vector gives an
// empty list.
QByteArrayList qt(const std::vector<std::string> &lines)
{
    QByteArrayList out;
    for (const std::string &line : lines)
        out << QByteArray::fromStdString(line);
    return out;
}

// Gives one chunk per byte, "OK" becoming "O" and "K", so that a break falls at every possible
// place, also between CR and LF.
QByteArrayList bytewise(const QByteArray &text)
{
    QByteArrayList out;
    for (const char c : text)
        out << QByteArray(1, c);
    return out;
}

} // namespace

// The AT driver over a scripted line: how it cuts an answer into lines, what
// it takes as the command's answer and what it leaves aside.
class TestAtModem : public QObject
{
    Q_OBJECT

private slots:
    // Rows that time out expect an empty final, since no closing line was seen; the others expect
    // that line there and not among the information lines.
    void commandAnswer_data()
    {
        QTest::addColumn<QByteArrayList>("chunks");
        QTest::addColumn<AtModem::Outcome>("outcome");
        QTest::addColumn<QByteArrayList>("lines");
        QTest::addColumn<QByteArray>("final");

        // Cut at each CR LF this gives an empty line, the maker, another empty line and OK. The
        // empty ones are framing and must not turn up in the reply's lines.
        const QByteArray plain = "\r\nSIMCOM_Ltd\r\n\r\nOK\r\n";
        const auto ok = AtModem::Outcome::Ok;
        const auto error = AtModem::Outcome::Error;
        const QByteArrayList maker{"SIMCOM_Ltd"};
        QTest::newRow("one piece") << QByteArrayList{plain} << ok << maker << QByteArray("OK");
        // The breaks fall inside the maker's name, between CR and LF, and inside OK: the lone "O"
        // must be held until the rest of its line has come.
        QTest::newRow("split at odd bytes") << QByteArrayList{"\r", "\nSIM", "COM_L", "td\r\n\r\nO", "K", "\r\n"} << ok << maker
                                            << QByteArray("OK");
        QTest::newRow("a byte at a time") << bytewise(plain) << ok << maker << QByteArray("OK");
        QTest::newRow("CR only") << QByteArrayList{"\rSIMCOM_Ltd\r\rOK\r"} << ok << maker << QByteArray("OK");
        QTest::newRow("LF only") << QByteArrayList{"\nSIMCOM_Ltd\n\nOK\n"} << ok << maker << QByteArray("OK");
        // OK is already ended by its CR here, and the LF that belongs to it comes in a later read;
        // neither that LF nor the earlier split ones may count as a line.
        QTest::newRow("CR LF split between reads")
            << QByteArrayList{"\r\nSIMCOM_Ltd\r", "\n\r", "\nOK\r", "\n"} << ok << maker << QByteArray("OK");
        // The echo is the command with its own CR, in front of the answer's CR LF. It is no
        // information, so only the maker is expected.
        QTest::newRow("echo left on") << QByteArrayList{"AT+CGMI\r\r\nSIMCOM_Ltd\r\n\r\nOK\r\n"} << ok << maker
                                      << QByteArray("OK");
        // +CMTI and +CREG look like information lines but do not answer AT+CGMI. They stand before
        // and after the real line, so neither place may let them through.
        QTest::newRow("unsolicited codes in the middle")
            << QByteArrayList{"\r\n+CMTI: \"SM\",3\r\nSIMCOM_Ltd\r\n", "RING\r\n\r\n+CREG: 1\r\n", "\r\nOK\r\n"} << ok << maker
            << QByteArray("OK");
        // RDY and Call Ready carry no prefix, just like the maker's name, so the shape of a line
        // alone does not tell a notice from information.
        QTest::newRow("boot notices in the middle")
            << QByteArrayList{"\r\nRDY\r\n\r\n+CFUN: 1\r\n\r\nCall Ready\r\n", "SIMCOM_Ltd\r\n\r\nSMS Ready\r\n\r\nOK\r\n"} << ok
            << maker << QByteArray("OK");
        QTest::newRow("no information") << QByteArrayList{"\r\nOK\r\n"} << ok << QByteArrayList{} << QByteArray("OK");
        QTest::newRow("ERROR") << QByteArrayList{"\r\nERROR\r\n"} << error << QByteArrayList{} << QByteArray("ERROR");
        // The whole line is kept in final, prefix included, whether a number or words follow the
        // colon.
        QTest::newRow("+CME ERROR number") << QByteArrayList{"\r\n+CME ERROR: 10\r\n"} << error << QByteArrayList{}
                                           << QByteArray("+CME ERROR: 10");
        QTest::newRow("+CME ERROR text") << QByteArrayList{"\r\n+CME ERROR: SIM not inserted\r\n"} << error << QByteArrayList{}
                                         << QByteArray("+CME ERROR: SIM not inserted");
        QTest::newRow("+CMS ERROR number") << QByteArrayList{"\r\n+CMS ERROR: 331\r\n"} << error << QByteArrayList{}
                                           << QByteArray("+CMS ERROR: 331");
        QTest::newRow("+CMS ERROR text") << QByteArrayList{"\r\n+CMS ERROR: no network service\r\n"} << error << QByteArrayList{}
                                         << QByteArray("+CMS ERROR: no network service");
        QTest::newRow("silence") << QByteArrayList{} << AtModem::Outcome::TimedOut << QByteArrayList{} << QByteArray();
        // What came before the silence is still handed over: the outcome is TimedOut, yet lines
        // holds the maker.
        QTest::newRow("information, then silence")
            << QByteArrayList{"\r\nSIMCOM_Ltd\r\n"} << AtModem::Outcome::TimedOut << maker << QByteArray();
    }

    void commandAnswer()
    {
        QFETCH(QByteArrayList, chunks);
        QFETCH(AtModem::Outcome, outcome);
        QFETCH(QByteArrayList, lines);
        QFETCH(QByteArray, final);

        FakeSerialPort port;
        port.answer = [&](const QByteArray &) { return chunks; };
        AtModem modem(port);
        // Started before the command, so it covers the whole call. Silence must use up the 200 ms,
        // with 10 ms of slack in the check, so giving up early fails as well as answering late.
        QElapsedTimer timer;
        timer.start();
        // An answer ends the wait at once: the bound below is a tenth of it.
        const auto wait = outcome == AtModem::Outcome::TimedOut ? 200ms : 2000ms;
        const AtModem::Reply reply = modem.command("AT+CGMI", wait);
        // The caller gives the command without a line end; the driver adds a single CR.
        QCOMPARE(port.written, QByteArrayList{"AT+CGMI\r"});
        QCOMPARE(reply.outcome, outcome);
        QCOMPARE(qt(reply.lines), lines);
        QCOMPARE(QByteArray::fromStdString(reply.final), final);
        if (outcome == AtModem::Outcome::TimedOut)
            QVERIFY(timer.elapsed() >= 190);
        else
            QVERIFY2(timer.elapsed() < 150, "an answer must end the wait at once");
    }

    // What the line held before the command belongs to no command.
    void leftoversBeforeACommandAreDropped()
    {
        FakeSerialPort port;
        // Either leftover could end the command by itself: the OK with no lines, the other with
        // Error. Checking outcome and lines together shows that both are gone.
        port.preload("\r\nOK\r\n");
        port.preload("\r\n+CME ERROR: 3\r\n");
        port.answer = [](const QByteArray &) { return QByteArrayList{"\r\n+CPIN: READY\r\n\r\nOK\r\n"}; };
        AtModem modem(port);
        const AtModem::Reply reply = modem.command("AT+CPIN?", 200ms);
        QCOMPARE(reply.outcome, AtModem::Outcome::Ok);
        QCOMPARE(qt(reply.lines), QByteArrayList{"+CPIN: READY"});
    }

    // A slow modem: the answer to a timed-out command arrives while the next
    // command is under way. It is waited for and dropped, never credited to
    // the next command.
    void lateAnswerIsNeverTakenForTheNextCommand()
    {
        FakeSerialPort port;
        // The first answer is due at 250 ms, past its command's wait of 100 ms, so it falls into
        // the second command, whose 1000 ms leave room for both answers. Were the late OK credited
        // to AT+CPIN?, pin would be Ok with no lines.
        port.lateAnswer = [](const QByteArray &written) {
            if (written == "AT+CMEE=1\r")
                return QList<FakeSerialPort::Late>{{250, "\r\nOK\r\n"}};
            return QList<FakeSerialPort::Late>{{10, "\r\n+CPIN: READY\r\n\r\nOK\r\n"}};
        };
        AtModem modem(port);
        QCOMPARE(modem.command("AT+CMEE=1", 100ms).outcome, AtModem::Outcome::TimedOut);
        const AtModem::Reply pin = modem.command("AT+CPIN?", 1000ms);
        QCOMPARE(pin.outcome, AtModem::Outcome::Ok);
        QCOMPARE(qt(pin.lines), QByteArrayList{"+CPIN: READY"});
        // The exchange is kept for the report of a failure.
        const QByteArray transcript = QByteArray::fromStdString(modem.transcript());
        QVERIFY2(transcript.contains("-> AT+CMEE=1<CR>"), transcript.constData());
        // Nothing follows the last entry, not even a line feed, and the empty line between the two
        // received ones leaves no entry.
        QVERIFY2(transcript.endsWith("<- +CPIN: READY\n<- OK"), transcript.constData());
    }

    // An owed answer that never comes costs one wait, then the driver goes on.
    void owedAnswerThatNeverComesIsGivenUp()
    {
        FakeSerialPort port;
        // Only a plain AT is answered, so the answer owed for AT+CGMI never comes.
        port.answer = [](const QByteArray &written) {
            return written == "AT\r" ? QByteArrayList{"\r\nOK\r\n"} : QByteArrayList{};
        };
        AtModem modem(port);
        QCOMPARE(modem.command("AT+CGMI", 100ms).outcome, AtModem::Outcome::TimedOut);
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(modem.command("AT", 100ms).outcome, AtModem::Outcome::Ok);
        QVERIFY(timer.elapsed() < 2000); // one wait, not one for ever
        // A second success shows that the debt was written off and does not burden later commands.
        QCOMPARE(modem.command("AT", 100ms).outcome, AtModem::Outcome::Ok);
    }

    // A prompt has no line end, so the driver must look at the unfinished text too; waiting for a
    // complete line would end in TimedOut. An error line in its place ends the wait with Error.
    void prompt_data()
    {
        QTest::addColumn<QByteArrayList>("chunks");
        QTest::addColumn<AtModem::Outcome>("outcome");

        QTest::newRow("prompt without line end") << QByteArrayList{"\r\n> "} << AtModem::Outcome::Ok;
        QTest::newRow("bare prompt") << QByteArrayList{">"} << AtModem::Outcome::Ok;
        QTest::newRow("prompt split") << QByteArrayList{"\r", "\n", ">", " "} << AtModem::Outcome::Ok;
        QTest::newRow("echo, then prompt") << QByteArrayList{"AT+CMGS=23\r\r\n> "} << AtModem::Outcome::Ok;
        QTest::newRow("unsolicited code, then prompt")
            << QByteArrayList{"\r\n+CMTI: \"SM\",1\r\n", "\r\n> "} << AtModem::Outcome::Ok;
        QTest::newRow("+CMS ERROR") << QByteArrayList{"\r\n+CMS ERROR: 304\r\n"} << AtModem::Outcome::Error;
        QTest::newRow("ERROR, CR only") << QByteArrayList{"\rERROR\r"} << AtModem::Outcome::Error;
        QTest::newRow("silence") << QByteArrayList{} << AtModem::Outcome::TimedOut;
    }

    // Two steps: startCommand writes the command, waitForPrompt reads what comes back. The last
    // check shows that waiting writes nothing more.
    void prompt()
    {
        QFETCH(QByteArrayList, chunks);
        QFETCH(AtModem::Outcome, outcome);

        FakeSerialPort port;
        port.answer = [&](const QByteArray &) { return chunks; };
        AtModem modem(port);
        modem.startCommand("AT+CMGS=23", 200ms);
        QCOMPARE(modem.waitForPrompt(200ms), outcome);
        QCOMPARE(port.written, QByteArrayList{"AT+CMGS=23\r"});
    }

    void submitAnswer_data()
    {
        QTest::addColumn<QByteArrayList>("chunks");
        QTest::addColumn<AtModem::Outcome>("outcome");
        QTest::addColumn<QByteArrayList>("lines");

        QTest::newRow("reference and OK") << QByteArrayList{"\r\n+CMGS: 12\r\n\r\nOK\r\n"} << AtModem::Outcome::Ok
                                          << QByteArrayList{"+CMGS: 12"};
        // The reference is cut inside its prefix and an unrelated RING stands before OK, so
        // joining chunks and leaving lines aside are tried together.
        QTest::newRow("split, with a ring between") << QByteArrayList{"\r\n+CM", "GS: 12\r\n", "\r\nRING\r\n", "\r\nOK", "\r\n"}
                                                    << AtModem::Outcome::Ok << QByteArrayList{"+CMGS: 12"};
        QTest::newRow("refused by the network")
            << QByteArrayList{"\r\n+CMS ERROR: 331\r\n"} << AtModem::Outcome::Error << QByteArrayList{};
        QTest::newRow("silence") << QByteArrayList{} << AtModem::Outcome::TimedOut << QByteArrayList{};
    }

    void submitAnswer()
    {
        QFETCH(QByteArrayList, chunks);
        QFETCH(AtModem::Outcome, outcome);
        QFETCH(QByteArrayList, lines);

        FakeSerialPort port;
        port.answer = [&](const QByteArray &) { return chunks; };
        AtModem modem(port);
        // The body is sent without a prompt before it, as the fake port answers whatever is
        // written. The caller supplies the closing Ctrl+Z (0x1A) itself.
        const AtModem::Reply reply = modem.sendRaw("0011000B918136"
                                                   "\x1A",
                                                   200ms);
        QCOMPARE(reply.outcome, outcome);
        QCOMPARE(qt(reply.lines), lines);
    }

    // What a modem says of its SIM and the network, as the library reads
    // it: AT+CSQ's signal, AT+CREG?'s registration, AT+CIMI's IMSI.
    void healthAnswers_data()
    {
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QByteArrayList>("chunks");
        QTest::addColumn<QString>("read"); // the signal, the registration or the IMSI

        const QByteArray csq = "AT+CSQ";
        QTest::newRow("signal") << csq << QByteArrayList{"\r\n+CSQ: 24,99\r\n\r\nOK\r\n"} << "24";
        QTest::newRow("no signal") << csq << QByteArrayList{"\r\n+CSQ: 0,0\r\n\r\nOK\r\n"} << "0";
        QTest::newRow("the strongest") << csq << QByteArrayList{"\r\n+CSQ: 31,0\r\n\r\nOK\r\n"} << "31";
        QTest::newRow("signal unknown") << csq << QByteArrayList{"\r\n+CSQ: 99,99\r\n\r\nOK\r\n"} << "99";
        QTest::newRow("signal out of range") << csq << QByteArrayList{"\r\n+CSQ: 45,0\r\n\r\nOK\r\n"} << "99";
        QTest::newRow("signal in words") << csq << QByteArrayList{"\r\n+CSQ: good\r\n\r\nOK\r\n"} << "99";
        QTest::newRow("AT+CSQ refused") << csq << QByteArrayList{"\r\nERROR\r\n"} << "99";
        QTest::newRow("AT+CSQ unanswered") << csq << QByteArrayList{} << "99";

        const QByteArray creg = "AT+CREG?";
        QTest::newRow("registered") << creg << QByteArrayList{"\r\n+CREG: 0,1\r\n\r\nOK\r\n"} << "1";
        QTest::newRow("roaming") << creg << QByteArrayList{"\r\n+CREG: 0,5\r\n\r\nOK\r\n"} << "1";
        QTest::newRow("for SMS only") << creg << QByteArrayList{"\r\n+CREG: 0,6\r\n\r\nOK\r\n"} << "1";
        QTest::newRow("not registered") << creg << QByteArrayList{"\r\n+CREG: 1,0\r\n\r\nOK\r\n"} << "0";
        QTest::newRow("searching, with the cell")
            << creg << QByteArrayList{"\r\n+CREG: 2,2,\"00A1\",\"1234\"\r\n\r\nOK\r\n"} << "0";
        QTest::newRow("denied") << creg << QByteArrayList{"\r\n+CREG: 0,3\r\n\r\nOK\r\n"} << "0";
        QTest::newRow("emergency calls only") << creg << QByteArrayList{"\r\n+CREG: 0,8\r\n\r\nOK\r\n"} << "0";
        QTest::newRow("registration unknown") << creg << QByteArrayList{"\r\n+CREG: 0,4\r\n\r\nOK\r\n"} << "-1";
        QTest::newRow("a code before the answer")
            << creg << QByteArrayList{"\r\n+CREG: 0\r\n", "\r\n+CREG: 1,1\r\n\r\nOK\r\n"} << "1";
        QTest::newRow("a code after the answer") << creg << QByteArrayList{"\r\n+CREG: 1,1\r\n\r\n+CREG: 0\r\n\r\nOK\r\n"} << "1";
        QTest::newRow("AT+CREG? refused") << creg << QByteArrayList{"\r\n+CME ERROR: 3\r\n"} << "-1";
        QTest::newRow("AT+CREG? unanswered") << creg << QByteArrayList{} << "-1";

        const QByteArray cimi = "AT+CIMI";
        QTest::newRow("IMSI") << cimi << QByteArrayList{"\r\n460001234567890\r\n\r\nOK\r\n"} << "460001234567890";
        QTest::newRow("IMSI with a prefix") << cimi << QByteArrayList{"\r\n+CIMI: 460019876543210\r\n\r\nOK\r\n"}
                                            << "460019876543210";
        QTest::newRow("IMSI quoted") << cimi << QByteArrayList{"\r\n\"460001234567890\"\r\n\r\nOK\r\n"} << "460001234567890";
        QTest::newRow("IMSI with letters") << cimi << QByteArrayList{"\r\n46000ABC\r\n\r\nOK\r\n"} << "";
        QTest::newRow("IMSI too long") << cimi << QByteArrayList{"\r\n4600012345678901\r\n\r\nOK\r\n"} << "";
        QTest::newRow("no SIM") << cimi << QByteArrayList{"\r\n+CME ERROR: 10\r\n"} << "";
        QTest::newRow("AT+CIMI refused") << cimi << QByteArrayList{"\r\nERROR\r\n"} << "";
    }

    void healthAnswers()
    {
        QFETCH(QByteArray, command);
        QFETCH(QByteArrayList, chunks);
        QFETCH(QString, read);

        FakeSerialPort port;
        port.answer = [&](const QByteArray &) { return chunks; };
        AtModem modem(port);
        const AtModem::Reply reply = modem.command(command.toStdString(), 200ms);
        QString got;
        if (command == "AT+CSQ")
            got = QString::number(sms::signalOf(reply));
        else if (command == "AT+CREG?")
            got = QString::number(sms::registrationOf(reply));
        else
            got = QString::fromStdString(sms::imsiOf(reply));
        QCOMPARE(got, read);
    }

    // A registration change the modem tells of by itself (AT+CREG=1 or 2)
    // is kept for its reader, whatever command it comes with.
    void registrationCodes_data()
    {
        QTest::addColumn<QByteArray>("code");
        QTest::addColumn<int>("registered");
        QTest::newRow("lost") << QByteArray("+CREG: 0") << 0;
        QTest::newRow("searching") << QByteArray("+CREG: 2") << 0;
        QTest::newRow("back") << QByteArray("+CREG: 1") << 1;
        QTest::newRow("back, with the cell") << QByteArray("+CREG: 1,\"00A1\",\"1234\",0") << 1;
        QTest::newRow("roaming, with the cell") << QByteArray("+CREG: 5,\"00A1\",\"1234\"") << 1;
        QTest::newRow("unknown") << QByteArray("+CREG: 4") << -1;
        QTest::newRow("in words") << QByteArray("+CREG: lost") << -1;
    }

    void registrationCodes()
    {
        QFETCH(QByteArray, code);
        QFETCH(int, registered);

        FakeSerialPort port;
        port.answer = [&](const QByteArray &) { return QByteArrayList{"\r\n" + code + "\r\nSIMCOM_Ltd\r\n\r\nOK\r\n"}; };
        AtModem modem(port);
        const AtModem::Reply reply = modem.command("AT+CGMI", 200ms);
        QCOMPARE(qt(reply.lines), QByteArrayList{"SIMCOM_Ltd"});
        const std::vector<AtModem::Unsolicited> codes = modem.takeUnsolicited();
        QCOMPARE(codes.size(), std::size_t(1));
        QCOMPARE(QByteArray::fromStdString(codes.front().line), code);
        QCOMPARE(sms::registrationOf(codes.front().line.substr(6)), registered);
    }

    // The number of a refusal's code, as Sms_LastRefusal gives it.
    void refusalCodes_data()
    {
        QTest::addColumn<QByteArray>("final");
        QTest::addColumn<int>("code");
        QTest::newRow("barred") << QByteArray("+CMS ERROR: 21") << 21;
        QTest::newRow("store full") << QByteArray("+CMS ERROR: 322") << 322;
        QTest::newRow("equipment") << QByteArray("+CME ERROR: 10") << 10;
        QTest::newRow("bare ERROR") << QByteArray("ERROR") << -1;
        QTest::newRow("in words") << QByteArray("+CMS ERROR: Unknown error") << -1;
        QTest::newRow("far too long") << QByteArray("+CMS ERROR: 9999999999") << -1;
        QTest::newRow("not a refusal") << QByteArray("OK") << -1;
    }

    void refusalCodes()
    {
        QFETCH(QByteArray, final);
        QFETCH(int, code);
        QCOMPARE(sms::refusalCode(final.toStdString()), code);
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc file is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestAtModem)
#include "tst_atmodem.moc"
