#include "sender/record/DeliveryStatus.h"
#include "sender/record/SendOutcome.h"
#include "sender/record/SendRecord.h"
#include "tests/support/ModemSimulator.h"
#include "tests/support/SendJournalRows.h"

#include <QElapsedTimer>
#include <QMultiHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>

#include <csignal>

// Ostrel ended at random instants of a run (kill -9, in a process of its
// own: tools/ostrel_run drives its window as an operator does), and started
// again each time with the same text and list, answering 是 (the rest only).
// After each end the journal, as the next start closes it, the send log and
// the modem's own log agree: no number the modem received is recorded as
// unsent, none is recorded as sent that it did not receive, and none reaches
// it twice. In the end every number has reached the modem once, but for the
// ones in flight at an end, which may have and are never sent again.
class TestCrashes : public QObject
{
    Q_OBJECT

    QTemporaryDir m_libraryFolder;
    QString m_library;

    // The modem library in a folder of its own, its sms.ini leading port 1
    // to the simulator.
    void prepareLibrary(const QString &device, int reconnectSeconds = 5)
    {
        m_library = m_libraryFolder.filePath(QStringLiteral("libsms.so"));
        QFile::remove(m_library);
        QVERIFY(QFile::copy(QStringLiteral(SMS_LIBRARY_FILE), m_library));
        QFile ini(m_libraryFolder.filePath(QStringLiteral("sms.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(QStringLiteral("[Ports]\r\n1=%1\r\n[Timeouts]\r\nCommandSeconds=1\r\nSendSeconds=3\r\nReconnectSeconds=%2\r\n")
                      .arg(device)
                      .arg(reconnectSeconds)
                      .toUtf8());
    }

    void startDriver(QProcess &driver, const QString &folder, const QString &text, const QStringList &numbers)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        driver.setProcessEnvironment(env);
        driver.setProcessChannelMode(QProcess::SeparateChannels);
        driver.start(QStringLiteral(OSTREL_RUN),
                     {folder, m_library, text, numbers.join(QLatin1Char(',')), QStringLiteral("yes")});
        QVERIFY(driver.waitForStarted());
    }

    // The send log's lines: number and result.
    static QMultiHash<QString, QString> logResults(const QString &folder)
    {
        QFile file(QDir(folder).filePath(SendLog::kFileName));
        QMultiHash<QString, QString> results;
        if (!file.open(QIODevice::ReadOnly))
            return results;
        QStringList lines = QString::fromUtf8(file.readAll().mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        lines.removeFirst();
        for (const QString &line : lines) {
            // time,channel,number,result,text: a result with a comma is quoted.
            const QString number = line.section(QLatin1Char(','), 2, 2);
            QString rest = line.section(QLatin1Char(','), 3);
            QString result = rest.startsWith(QLatin1Char('"')) ? rest.mid(1, rest.indexOf(QLatin1Char('"'), 1) - 1)
                                                               : rest.section(QLatin1Char(','), 0, 0);
            // A status report's line is a line of its own: not the send's.
            if (!DeliveryStatus::isReportWords(result))
                results.insert(number, result);
        }
        return results;
    }

    static QString wordsFor(SendState state)
    {
        switch (state) {
        case SendState::Sent: return QStringLiteral("已发送");
        case SendState::Unknown: return SendOutcome::kUnknownText;
        case SendState::NotSent: return SendOutcome::kNotSentText;
        default: return QStringLiteral("?");
        }
    }

    // What the next start makes of the journal, checked against the log
    // and the modem's record. Returns the numbers done (sent or unknown).
    QSet<QString> checkAgreement(const QString &folder, const ModemSimulator &modem, int ends, const QString &when)
    {
        {
            SendRecord next(folder);
            next.open();
        }
        const QList<SendJournalRow> rows = journalRows(folder);
        const QStringList received = modem.numbers();
        const QSet<QString> receivedOnce(received.begin(), received.end());
        QSet<QString> done;
        QMultiHash<QString, QString> expectedLog;
        int unknown = 0;
        for (const SendJournalRow &row : rows) {
            if (row.state == SendState::Queued || row.state == SendState::Sending)
                qWarning("%s: %s left %d", qPrintable(when), qPrintable(row.number), int(row.state));
            [&] { QVERIFY(row.state != SendState::Queued && row.state != SendState::Sending); }();
            if (row.state == SendState::Sent) {
                if (!receivedOnce.contains(row.number))
                    qWarning("%s: %s recorded as sent, never received", qPrintable(when), qPrintable(row.number));
                [&] { QVERIFY(receivedOnce.contains(row.number)); }();
            }
            if (row.state == SendState::Sent || row.state == SendState::Unknown)
                done.insert(row.number);
            unknown += row.state == SendState::Unknown;
            expectedLog.insert(row.number, wordsFor(row.state));
        }
        // Never twice, and never received without a record that it may have.
        [&] { QCOMPARE(received.size(), receivedOnce.size()); }();
        for (const QString &number : received) {
            if (!done.contains(number))
                qWarning("%s: %s received, recorded as unsent", qPrintable(when), qPrintable(number));
            [&] { QVERIFY(done.contains(number)); }();
        }
        // At most the number in flight at each end is unknown.
        [&] { QVERIFY2(unknown <= ends, qPrintable(QStringLiteral("%1 unknown after %2 ends").arg(unknown).arg(ends))); }();
        // One log line per number of each run, saying what the journal says.
        QMultiHash<QString, QString> logged = logResults(folder);
        for (auto it = logged.begin(); it != logged.end(); ++it) {
            if (it.value().startsWith(SendOutcome::kUnknownText))
                it.value() = SendOutcome::kUnknownText;
            else if (it.value().startsWith(SendOutcome::kNotSentText))
                it.value() = SendOutcome::kNotSentText;
        }
        QStringList want;
        QStringList have;
        for (auto it = expectedLog.cbegin(); it != expectedLog.cend(); ++it)
            want << it.key() + QLatin1Char('=') + it.value();
        for (auto it = logged.cbegin(); it != logged.cend(); ++it)
            have << it.key() + QLatin1Char('=') + it.value();
        want.sort();
        have.sort();
        [&] { QCOMPARE(have, want); }();
        // A report's line, across every end, at most once a number.
        QFile log(QDir(folder).filePath(SendLog::kFileName));
        if (log.open(QIODevice::ReadOnly)) {
            QHash<QString, int> delivered;
            for (const QStringList &fields : SendLog::fieldsOf(log.readAll())) {
                if (fields.value(3) == QStringLiteral("已送达"))
                    ++delivered[fields.value(2)];
            }
            for (auto it = delivered.cbegin(); it != delivered.cend(); ++it)
                [&] {
                    QVERIFY2(it.value() == 1, qPrintable(QStringLiteral("%1: %2 report lines").arg(it.key()).arg(it.value())));
                }();
        }
        return done;
    }

private slots:
    void killedAtRandomInstantsThenResumed_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("one run") << QStringLiteral("会员日全场八折");
        QTest::newRow("another") << QStringLiteral("周末新品到店, 凭短信领取小礼品一份");
    }
    void killedAtRandomInstantsThenResumed()
    {
        QFETCH(QString, text);
        // A real modem's pace, shortened: 30 numbers take some 5 s.
        ModemSimulator modem({QStringLiteral("--pace"), QStringLiteral("0.15")});
        prepareLibrary(modem.device());
        QTemporaryDir folder;
        QStringList numbers;
        for (int i = 1; i <= 30; ++i)
            numbers << QStringLiteral("139%1").arg(i, 8, 10, QLatin1Char('0'));

        const quint32 seed = qEnvironmentVariableIsSet("SUITE_CRASH_SEED") ? qEnvironmentVariableIntValue("SUITE_CRASH_SEED")
                                                                           : QRandomGenerator::global()->generate();
        qInfo("seed %u (SUITE_CRASH_SEED=%u repeats these instants)", seed, seed);
        QRandomGenerator random(seed);
        int ends = 0;
        qsizetype unknownSeen = 0; // numbers in flight at an end that the modem never got
        QSet<QString> done;
        for (int round = 1; round <= 40 && done.size() < numbers.size(); ++round) {
            QProcess driver;
            startDriver(driver, folder.path(), text, numbers);
            const int at = random.bounded(150, 1000);
            const bool ended = driver.waitForFinished(at);
            if (!ended) {
                ::kill(static_cast<pid_t>(driver.processId()), SIGKILL);
                driver.waitForFinished(5000);
                ++ends;
            }
            const QString when = QStringLiteral("round %1, %2 ms").arg(round).arg(at);
            done = checkAgreement(folder.path(), modem, ends, when);
            if (QTest::currentTestFailed())
                return;
            qInfo("%s: %s, %lld done, %lld received", qPrintable(when), ended ? "ended by itself" : "killed",
                  qsizetype(done.size()), qsizetype(modem.numbers().size()));
            unknownSeen = done.size() - modem.numbers().size();
        }
        // Nothing left: the box offers no 是, only 否 and 取消, and the press
        // of 是 cannot happen; nothing goes out.
        QProcess driver;
        startDriver(driver, folder.path(), text, numbers);
        QVERIFY(driver.waitForFinished(60000));
        const QString said = QString::fromUtf8(driver.readAllStandardOutput());
        QCOMPARE(driver.exitCode(), 0);
        QVERIFY2(said.contains(QStringLiteral("choice:这条短信已经发给了其中30个号码")), qPrintable(said));
        QVERIFY2(!said.contains(QStringLiteral("是: 只发给其余")), qPrintable(said));
        QVERIFY2(!said.contains(QStringLiteral("information:发送")), qPrintable(said));
        done = checkAgreement(folder.path(), modem, ends, QStringLiteral("the end"));
        QCOMPARE(done.size(), numbers.size());
        QVERIFY2(ends >= 5, qPrintable(QString::number(ends)));
        qInfo("%d ends; %lld numbers in flight at an end never reached the modem", ends, unknownSeen);
    }

    // One 30-number run meets them all: the modem unplugged after 5 and
    // back 2 s later, a 3 s hang after 12, and Ostrel killed after 18.
    // Started again with one press and 是, every number has reached the
    // modem exactly once, but at most the one in flight at the kill.
    void aRunSurvivesUnplugReplugHangAndCrash()
    {
        ModemSimulator modem({QStringLiteral("--pace"), QStringLiteral("0.1"), QStringLiteral("--unplug-after"),
                              QStringLiteral("5"), QStringLiteral("--replug-after"), QStringLiteral("2"),
                              QStringLiteral("--hang-after"), QStringLiteral("12"), QStringLiteral("--hang-for"),
                              QStringLiteral("3")});
        prepareLibrary(modem.device(), 20);
        QTemporaryDir folder;
        const QString text = QStringLiteral("店庆: 全场八折");
        QStringList numbers;
        for (int i = 1; i <= 30; ++i)
            numbers << QStringLiteral("137%1").arg(i, 8, 10, QLatin1Char('0'));
        QProcess driver;
        startDriver(driver, folder.path(), text, numbers);
        QVERIFY(QTest::qWaitFor([&] { return modem.numbers().size() >= 18; }, 60000));
        QTest::qWait(QRandomGenerator::global()->bounded(150));
        ::kill(static_cast<pid_t>(driver.processId()), SIGKILL);
        QVERIFY(driver.waitForFinished(5000));
        checkAgreement(folder.path(), modem, 1, QStringLiteral("after the kill"));

        QProcess resumed;
        startDriver(resumed, folder.path(), text, numbers);
        QVERIFY(resumed.waitForFinished(60000));
        const QString said = QString::fromUtf8(resumed.readAllStandardOutput());
        QVERIFY2(said.contains(QStringLiteral("choice:这条短信已经发给了其中")), qPrintable(said));
        QVERIFY2(said.contains(QStringLiteral("information:发送完成")), qPrintable(said));
        const QSet<QString> done = checkAgreement(folder.path(), modem, 1, QStringLiteral("the end"));
        QCOMPARE(done.size(), numbers.size());
        const QStringList received = modem.numbers();
        QVERIFY2(received.size() >= numbers.size() - 1, qPrintable(QString::number(received.size())));
        int unknown = 0;
        for (const SendJournalRow &row : journalRows(folder.path()))
            unknown += row.state == SendState::Unknown;
        QVERIFY(unknown <= 1);
    }
};

QTEST_GUILESS_MAIN(TestCrashes)
#include "tst_crashes.moc"
