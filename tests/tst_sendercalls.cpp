#include "platform/core/AnsiText.h"
#include "platform/core/BackgroundCalls.h"
#include "platform/core/Failure.h"
#include "sender/GatewayExchange.h"
#include "sender/ModemSendRun.h"
#include "sender/NumberItems.h"
#include "sender/SendLog.h"
#include "sender/SendRecord.h"
#include "tests/support/SendJournalRows.h"
#include "tests/support/SendLogLines.h"

#include <QSemaphore>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>

// The window's work without a window: the background calls that carry it,
// the modem send run and the gateway's reply rules.
class TestSenderCalls : public QObject
{
    Q_OBJECT

    // A modem library that answers sends from a script ("1" when none is
    // left) and records what it was given.
    struct ScriptedSms
    {
        QStringList script;
        QList<QPair<QByteArray, QByteArray>> sends;
        std::function<void()> duringSend; // on the background thread
        // "wait": the send waits for a modem that went away until told to
        // stop waiting, and then returns -3, as the library does.
        std::atomic_int status{0};
        std::atomic_bool stopWaiting{false};

        SmsLibrary library()
        {
            SmsLibrary sms;
            sms.Sms_Send = [this](const char *to, const char *text) {
                sends << qMakePair(QByteArray(to), QByteArray(text));
                if (duringSend)
                    duringSend();
                const QString step = script.isEmpty() ? QStringLiteral("1") : script.takeFirst();
                if (step == QLatin1String("throw"))
                    throw std::runtime_error("端口已被拔出");
                if (step == QLatin1String("wait")) {
                    status = 1;
                    while (!stopWaiting)
                        QThread::msleep(5);
                    status = 0;
                    return -3;
                }
                return step.toInt();
            };
            sms.Sms_LastError = [] { return "no answer"; };
            sms.Sms_Status = [this](int *, int *) { return status.load(); };
            sms.Sms_StopWaiting = [this](int stop) {
                stopWaiting = stop != 0;
                return 1;
            };
            return sms;
        }
    };

    // A run through the scripted library into a record of its own, waited
    // for until it has reported.
    struct Run
    {
        QTemporaryDir folder;
        ScriptedSms sms;
        SmsLibrary library = sms.library();
        SendRecord record{folder.path()};
        platform::BackgroundCalls lane;
        QObject context;
        ModemSendRun run{library, {&lane}, record};
        QList<ModemSendRun::Progress> progress;
        std::optional<ModemSendRun::Report> report;
        std::function<void(const ModemSendRun::Progress &)> onProgress;

        void start(const QString &numbers, const QString &text = QStringLiteral("通知"))
        {
            ModemSendRun::Observer observer;
            observer.progressed = [this](const ModemSendRun::Progress &p) {
                progress << p;
                if (onProgress)
                    onProgress(p);
            };
            observer.finished = [this](const ModemSendRun::Report &r) { report = r; };
            run.start(&context, ::numberItems(numbers), text, std::move(observer));
        }
        bool waitForReport()
        {
            return QTest::qWaitFor([this] { return report.has_value(); }, 10000);
        }
        QStringList log() const { return sendLogLines(record.logFilePath()); }
        QList<SendJournalRow> journal() const { return journalRows(folder.path()); }
    };

private slots:
    // Calls run in order, each continuing on the context's thread with its
    // result or its failure.
    void callsContinueInOrderOnTheContextsThread()
    {
        platform::BackgroundCalls calls;
        QObject context;
        QStringList seen;
        QThread *worker = nullptr;
        calls.run(
            &context,
            [&worker] {
                worker = QThread::currentThread();
                return 7;
            },
            [&](const platform::CallOutcome<int> &outcome) {
                QCOMPARE(QThread::currentThread(), context.thread());
                seen << QString::number(outcome.get());
            });
        calls.run(
            &context, [] { throw platform::Failure(QStringLiteral("网关不可用")); },
            [&](const platform::CallOutcome<void> &outcome) {
                try {
                    outcome.get();
                } catch (const platform::Failure &failure) {
                    seen << failure.message();
                }
            });
        QVERIFY(calls.busy());
        QTRY_VERIFY(!calls.busy());
        QCOMPARE(seen, (QStringList{"7", QStringLiteral("网关不可用")}));
        QVERIFY(worker && worker != QThread::currentThread());
    }

    // A context that is gone gets no continuation; cancelled calls neither,
    // and queued ones never run. The destructor ends what runs.
    void cancelledAndOrphanedCallsContinueNowhere()
    {
        bool continued = false;
        {
            platform::BackgroundCalls calls;
            auto context = std::make_unique<QObject>();
            calls.run(
                context.get(), [] { return 1; }, [&](const platform::CallOutcome<int> &) { continued = true; });
            context.reset();
            QTest::qWait(50);
        }
        QVERIFY(!continued);

        platform::BackgroundCalls calls;
        QObject context;
        QSemaphore started, release;
        std::atomic_bool queuedRan = false;
        calls.run(
            &context,
            [&] {
                started.release();
                release.acquire();
            },
            [&](const platform::CallOutcome<void> &) { continued = true; });
        calls.run(
            &context, [&] { queuedRan = true; }, [&](const platform::CallOutcome<void> &) { continued = true; });
        started.acquire();
        calls.cancel();
        QVERIFY(calls.cancelFlag()->load());
        QVERIFY(!calls.busy());
        release.release();
        QTest::qWait(50);
        QVERIFY(!continued);
        QVERIFY(!queuedRan);
    }

    void runCountsAndLogs_data()
    {
        QTest::addColumn<QString>("numbers");
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<int>("sent");
        QTest::addColumn<int>("failed");
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<QList<int>>("states"); // SendState of each number in the journal
        const int sent = static_cast<int>(SendState::Sent);
        const int failed = static_cast<int>(SendState::Failed);
        const int unknown = static_cast<int>(SendState::Unknown);
        QTest::newRow("all sent") << "a,b" << QStringList() << 2 << 0
                                  << QStringList{QStringLiteral("短信猫,a,已发送,通知,"), QStringLiteral("短信猫,b,已发送,通知,")}
                                  << QList<int>{sent, sent};
        QTest::newRow("refused with the library's reason")
            << "a" << QStringList{"0"} << 0 << 1 << QStringList{QStringLiteral("短信猫,a,no answer,通知,")} << QList<int>{failed};
        QTest::newRow("a failure in Chinese reads as Chinese")
            << "a,b" << QStringList{"throw", "1"} << 1 << 1
            << QStringList{QStringLiteral("短信猫,a,端口已被拔出,通知,"), QStringLiteral("短信猫,b,已发送,通知,")}
            << QList<int>{failed, sent};
        QTest::newRow("may have been sent: unknown, and a failure by the count")
            << "a,b" << QStringList{"2", "1"} << 1 << 1
            << QStringList{QStringLiteral("短信猫,a,\"结果未知,可能已收到 (no answer)\",通知,"),
                           QStringLiteral("短信猫,b,已发送,通知,")}
            << QList<int>{unknown, sent};
        QTest::newRow("empty list") << "" << QStringList() << 0 << 0 << QStringList() << QList<int>();
    }
    void runCountsAndLogs()
    {
        QFETCH(QString, numbers);
        QFETCH(QStringList, script);
        QFETCH(int, sent);
        QFETCH(int, failed);
        QFETCH(QStringList, log);
        QFETCH(QList<int>, states);
        Run r;
        r.sms.script = script;
        r.start(numbers);
        QVERIFY(r.waitForReport());
        QVERIFY(!r.run.active());
        QVERIFY(r.report->started);
        QVERIFY(!r.report->stopped);
        QCOMPARE(r.report->counts.sent, sent);
        QCOMPARE(r.report->counts.failed, failed);
        QCOMPARE(r.report->counts.notSent, 0);
        qsizetype lastDone = 0;
        for (const auto &p : r.progress)
            lastDone = qMax(lastDone, p.done);
        QCOMPARE(lastDone, qsizetype(sent + failed));
        for (const auto &s : r.sms.sends)
            QCOMPARE(s.second, platform::ansi::fromUnicode(QStringLiteral("通知")));
        QCOMPARE(r.log(), log);
        QList<int> journaled;
        for (const SendJournalRow &row : r.journal())
            journaled << static_cast<int>(row.state);
        QCOMPARE(journaled, states);
    }

    // A stop takes effect between two numbers: the one under way ends and
    // counts, no other goes out, and the rest is recorded as not sent.
    void stopBetweenNumbers()
    {
        Run r;
        r.sms.duringSend = [&r] {
            if (r.sms.sends.size() == 3) // while the third is under way
                QMetaObject::invokeMethod(
                    &r.context, [&r] { r.run.stop(); }, Qt::BlockingQueuedConnection);
        };
        r.start(QStringLiteral("1,2,3,4,5"));
        QVERIFY(r.waitForReport());
        QVERIFY(r.report->stopped);
        QCOMPARE(r.report->counts.sent, 3);
        QCOMPARE(r.report->counts.notSent, 2);
        QCOMPARE(r.sms.sends.size(), 3);
        QCOMPARE(r.log().mid(3), (QStringList{QStringLiteral("短信猫,4,未发送,通知,"), QStringLiteral("短信猫,5,未发送,通知,")}));
        QCOMPARE(r.journal().at(4).state, SendState::NotSent);
    }

    // While paused no number starts; resumed, the run goes on where it was.
    void pauseHoldsTheNextNumber()
    {
        Run r;
        r.sms.duringSend = [&r] {
            if (r.sms.sends.size() == 2) // while the second is under way
                QMetaObject::invokeMethod(
                    &r.context, [&r] { r.run.pause(); }, Qt::BlockingQueuedConnection);
        };
        r.start(QStringLiteral("1,2,3,4,5"));
        QTRY_COMPARE(r.run.state(), ModemSendRun::State::Paused);
        QTest::qWait(300);
        QCOMPARE(r.sms.sends.size(), 2);
        QVERIFY(!r.report);
        r.run.resume();
        QVERIFY(r.waitForReport());
        QVERIFY(!r.report->stopped);
        QCOMPARE(r.report->counts.sent, 5);
        QCOMPARE(r.sms.sends.size(), 5);
    }

    // The library waits for a modem that went away: the run says so, and
    // a stop ends the wait at once, the number not sent.
    void stopEndsAWaitForTheModem()
    {
        Run r;
        r.sms.script = {"1", "wait"};
        r.start(QStringLiteral("1,2,3"));
        QTRY_COMPARE_WITH_TIMEOUT(r.run.state(), ModemSendRun::State::WaitingForModem, 5000);
        QCOMPARE(r.progress.last().done, 1);
        r.run.stop();
        QVERIFY(r.waitForReport());
        QVERIFY(r.report->stopped);
        QCOMPARE(r.report->counts.sent, 1);
        QCOMPARE(r.report->counts.failed, 0);
        QCOMPARE(r.report->counts.notSent, 2);
        const QList<SendJournalRow> rows = r.journal();
        QCOMPARE(rows.at(1).state, SendState::NotSent);
        QCOMPARE(rows.at(2).state, SendState::NotSent);
        // The next run may wait again.
        r.report.reset();
        r.start(QStringLiteral("4"));
        QVERIFY(r.waitForReport());
        QVERIFY(!r.sms.stopWaiting);
    }

    void numberItems_data()
    {
        QTest::addColumn<QString>("numbers");
        QTest::addColumn<QStringList>("items");
        QTest::newRow("plain") << "a,b" << QStringList{"a", "b"};
        QTest::newRow("trailing comma") << "a,b," << QStringList{"a", "b"};
        QTest::newRow("leading comma") << ",a" << QStringList{"", "a"};
        QTest::newRow("lone comma") << "," << QStringList{""};
        QTest::newRow("empty") << "" << QStringList();
    }
    void numberItems()
    {
        QFETCH(QString, numbers);
        QFETCH(QStringList, items);
        QCOMPARE(::numberItems(numbers), items);
    }

    void balanceIn_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("balance"); // null: none
        QTest::newRow("four fields") << QStringLiteral("demo/名/12.34/5") << QStringLiteral("12.34");
        QTest::newRow("three fields") << QStringLiteral("demo/名/12.34") << QString();
        QTest::newRow("empty third field") << QStringLiteral("a/b//") << QStringLiteral("");
        QTest::newRow("five fields") << QStringLiteral("a/b/7/d/e") << QStringLiteral("7");
        QTest::newRow("nothing") << QString() << QString();
    }
    void balanceIn()
    {
        QFETCH(QString, reply);
        QFETCH(QString, balance);
        const auto found = GatewayExchange::balanceIn(reply);
        QCOMPARE(found.has_value(), !balance.isNull());
        if (found)
            QCOMPARE(*found, balance);
    }

    void sendAccepted_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("3 bytes") << QStringLiteral("-1 ") << false;
        QTest::newRow("4 bytes within blanks") << QStringLiteral(" 1234 ") << true;
        QTest::newRow("two chinese characters") << QStringLiteral("成功") << true;
        QTest::newRow("one chinese character") << QStringLiteral("败") << false;
    }
    void sendAccepted()
    {
        QFETCH(QString, reply);
        QFETCH(bool, accepted);
        QCOMPARE(GatewayExchange::sendAccepted(reply), accepted);
    }
};

QTEST_GUILESS_MAIN(TestSenderCalls)
#include "tst_sendercalls.moc"
