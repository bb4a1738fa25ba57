#include "platform/core/Failure.h"
#include "sender/record/SendRecordThread.h"

#include <QTemporaryDir>
#include <QtTest>

// The record's thread as the controller uses it for writes that nobody
// waits for: carried out in their turn, and a failure logged.
class TestSendRecordThread : public QObject
{
    Q_OBJECT

private slots:
    void requestWithoutContextLogsItsFailure()
    {
        QTemporaryDir folder;
        SendRecordThread record(folder.path());
        QTest::ignoreMessage(QtWarningMsg, "A background call without a context failed: 发送记录写不进去");
        record.request(
            nullptr, [](SendRecord &) -> int { throw platform::Failure(QStringLiteral("发送记录写不进去")); },
            [](const platform::CallOutcome<int> &) { QFAIL("nobody waits for this outcome"); });
        // Carried out after the request, which has been logged by then.
        QVERIFY(record.wait([](SendRecord &) { return true; }));
    }

    void requestWithoutContextIsCarriedOut()
    {
        QTemporaryDir folder;
        SendRecordThread record(folder.path());
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
        bool done = false;
        record.request(
            nullptr, [&done](SendRecord &) { done = true; }, [](const platform::CallOutcome<void> &) {});
        QVERIFY(record.wait([&done](SendRecord &) { return done; }));
    }
};

QTEST_GUILESS_MAIN(TestSendRecordThread)
#include "tst_sendrecordthread.moc"
