#include "platform/core/Failure.h"
#include "sender/SendJournal.h"
#include "sender/SendRecord.h"
#include "tests/support/SendJournalRows.h"
#include "tests/support/SendLogLines.h"

#include <QtTest>

// The journal of sends and the send log written from it: what a crash
// leaves is closed at the next start, no line is written twice, and the
// duplicate guard counts what may have arrived.
class TestSendRecord : public QObject
{
    Q_OBJECT

private slots:
    // A program that ended in the middle of a run (the record is dropped
    // without its run's end, as a crash leaves it): the next start closes
    // the run, the number in flight may have been sent, the rest was not.
    void interruptedRunIsClosedAtTheNextStart()
    {
        QTemporaryDir folder;
        {
            SendRecord record(folder.path());
            record.open();
            const SendRecord::Run run = record.begin(kModemChannel, QStringLiteral("通知"), {"1", "2", "3"});
            record.sending(run, 0);
            record.outcome(run, 0, SendState::Sent, QStringLiteral("已发送"));
            record.sending(run, 1);
        }
        const QStringList closed{QStringLiteral("短信猫,1,已发送,通知,"),
                                 QStringLiteral("短信猫,2,\"结果未知,可能已收到\",通知,"),
                                 QStringLiteral("短信猫,3,未发送,通知,")};
        for (int start = 0; start < 2; ++start) {
            // Opened again, nothing changes and nothing is written twice.
            SendRecord next(folder.path());
            next.open();
            const QList<SendJournalRow> rows = journalRows(folder.path());
            QCOMPARE(rows.size(), 3);
            QCOMPARE(rows[0].state, SendState::Sent);
            QCOMPARE(rows[1].state, SendState::Unknown);
            QCOMPARE(rows[2].state, SendState::NotSent);
            QCOMPARE(sendLogLines(next.logFilePath()), closed);
        }
    }

    // Two runs of the same list ended by crashes within one second: the
    // lines the next starts write for them are alike, and each is written.
    void alikeLinesOfTwoCrashesAreBothWritten()
    {
        QTemporaryDir folder;
        for (int crash = 0; crash < 2; ++crash) {
            {
                SendRecord record(folder.path());
                record.open();
                record.begin(kModemChannel, QStringLiteral("x"), {"1", "2"});
            }
            SendRecord next(folder.path());
            next.open();
        }
        QCOMPARE(sendLogLines(SendRecord(folder.path()).logFilePath()),
                 (QStringList{QStringLiteral("短信猫,1,未发送,x,"), QStringLiteral("短信猫,2,未发送,x,"),
                              QStringLiteral("短信猫,1,未发送,x,"), QStringLiteral("短信猫,2,未发送,x,")}));
    }

    // The log line of an outcome was written, and the program ended before
    // the journal marked it: it is not written again.
    void aLineAlreadyWrittenIsNotWrittenAgain()
    {
        QTemporaryDir folder;
        {
            SendRecord record(folder.path());
            record.open();
            const SendRecord::Run run = record.begin(kModemChannel, QStringLiteral("x"), {"1", "2"});
            record.sending(run, 0);
            record.outcome(run, 0, SendState::Failed, QStringLiteral("网络拒绝 (+CMS ERROR: 500)"));
        }
        SendRecord next(folder.path());
        next.open();
        QCOMPARE(sendLogLines(next.logFilePath()),
                 (QStringList{QStringLiteral("短信猫,1,网络拒绝 (+CMS ERROR: 500),x,"), QStringLiteral("短信猫,2,未发送,x,")}));
    }

    // One program at a time: a second would take the first one's number in
    // flight for a crash's.
    void aSecondProgramIsRefused()
    {
        QTemporaryDir folder;
        SendRecord first(folder.path());
        first.open();
        SendRecord second(folder.path());
        try {
            second.open();
            QFAIL("a second record opened the journal");
        } catch (const platform::Failure &failure) {
            QVERIFY2(failure.message().startsWith(QStringLiteral("另一个短信群发器正在使用发送记录")),
                     qPrintable(failure.message()));
        }
    }

    // The duplicate guard: numbers of the list whose earlier send of the
    // same text may have arrived (sent, unknown, or still sending).
    void earlierSendsOfTheSameText()
    {
        QTemporaryDir folder;
        SendRecord record(folder.path());
        record.open();
        const SendRecord::Run run = record.begin(kModemChannel, QStringLiteral("会员日"), {"1", "2", "3", "4", " 5 ", "6"});
        const SendState states[] = {SendState::Sent,    SendState::Failed, SendState::Unknown,
                                    SendState::NotSent, SendState::Sent,   SendState::Sending};
        for (int i = 0; i < 6; ++i) {
            if (states[i] == SendState::Sending)
                record.sending(run, i);
            else
                record.outcome(run, i, states[i], QStringLiteral("r"));
        }
        const SendRecord::Run web = record.begin(kWebChannel, QStringLiteral("别的"), {"7"}, SendState::Sending);
        record.outcomeOfAll(web, SendState::Sent, QStringLiteral("已提交: 1234"));

        const SendRecord::Earlier earlier = record.earlier(QStringLiteral("会员日"), {"9", "1", "2", "3", "4", "5", "6", "7"});
        QCOMPARE(earlier.already, 4); // 1, 3, 5 (blanks aside) and 6
        QCOMPARE(earlier.rest, (QStringList{"9", "2", "4", "7"}));
        QVERIFY(qAbs(earlier.last.secsTo(QDateTime::currentDateTime())) < 60);
        QCOMPARE(record.earlier(QStringLiteral("新的"), {"1"}).already, 0);
        QCOMPARE(record.earlier(QStringLiteral("别的"), {"7"}).already, 1);
    }

    // Only the last 30 days count, and runs older than 90 days are gone.
    void oldSendsAreForgotten()
    {
        QTemporaryDir folder;
        const QString path = QDir(folder.path()).filePath(SendJournal::kFileName);
        const qint64 day = 24LL * 60 * 60 * 1000;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        {
            SendJournal journal(path);
            const qint64 old = journal.startRun(kModemChannel, QStringLiteral("x"), {"1"}, SendState::Queued, now - 31 * day);
            journal.setState({old, 0}, SendState::Sent, QStringLiteral("已发送"), now - 31 * day);
            const qint64 ancient = journal.startRun(kModemChannel, QStringLiteral("x"), {"2"}, SendState::Queued, now - 91 * day);
            journal.setState({ancient, 0}, SendState::Sent, QStringLiteral("已发送"), now - 91 * day);
            QCOMPARE(journal.mayHaveReceived(QStringLiteral("x"), now - 30 * day).size(), 0);
            QCOMPARE(journal.mayHaveReceived(QStringLiteral("x"), now - 100 * day).size(), 2);
        }
        SendRecord record(folder.path());
        record.open();
        QCOMPARE(journalRows(folder.path()).size(), 1);
        QCOMPARE(record.earlier(QStringLiteral("x"), {"1"}).already, 0);
    }

    // A gateway call's numbers: one transaction each way, their lines in
    // one write.
    void aWholeShopListInOneGo()
    {
        QTemporaryDir folder;
        SendRecord record(folder.path());
        record.open();
        QStringList numbers;
        for (int i = 0; i < 21667; ++i)
            numbers << QString::number(13800000000LL + i);
        QElapsedTimer timer;
        timer.start();
        const SendRecord::Run run = record.begin(kWebChannel, QStringLiteral("通知"), numbers, SendState::Sending);
        record.outcomeOfAll(run, SendState::Sent, QStringLiteral("已提交: 1234"));
        qInfo("21,667 numbers recorded both ways in %lld ms", timer.elapsed());
        QCOMPARE(sendLogLines(record.logFilePath()).size(), 21667);
        QCOMPARE(record.earlier(QStringLiteral("通知"), numbers).already, 21667);
    }
};

QTEST_GUILESS_MAIN(TestSendRecord)
#include "tst_sendrecord.moc"
