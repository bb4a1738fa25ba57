#include "platform/core/AnsiText.h"
#include "platform/core/BackgroundCalls.h"
#include "platform/core/Failure.h"
#include "sender/GatewayExchange.h"
#include "sender/ModemSendRun.h"
#include "sender/SendLog.h"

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
                return step.toInt();
            };
            sms.Sms_LastError = [] { return "no answer"; };
            return sms;
        }
    };

    static QStringList logLines(const SendLog &log)
    {
        QFile file(log.filePath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(file.readAll().mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        lines.removeFirst();
        for (QString &line : lines)
            line = line.section(QLatin1Char(','), 1);
        return lines;
    }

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
        QTest::newRow("all sent") << "a,b" << QStringList() << 2 << 0
                                  << QStringList{QStringLiteral("短信猫,a,已发送"), QStringLiteral("短信猫,b,已发送")};
        QTest::newRow("refused with the library's reason")
            << "a" << QStringList{"0"} << 0 << 1 << QStringList{QStringLiteral("短信猫,a,失败 (0): no answer")};
        QTest::newRow("a failure in Chinese reads as Chinese")
            << "a,b" << QStringList{"throw", "1"} << 1 << 1
            << QStringList{QStringLiteral("短信猫,a,失败 (0): 端口已被拔出"), QStringLiteral("短信猫,b,已发送")};
        QTest::newRow("empty list") << "" << QStringList() << 0 << 0 << QStringList();
    }
    void runCountsAndLogs()
    {
        QFETCH(QString, numbers);
        QFETCH(QStringList, script);
        QFETCH(int, sent);
        QFETCH(int, failed);
        QFETCH(QStringList, log);
        QTemporaryDir folder;
        SendLog sendLog(folder.path());
        ScriptedSms sms;
        sms.script = script;
        const SmsLibrary library = sms.library();
        platform::BackgroundCalls calls;
        QObject context;
        ModemSendRun run(library, calls, sendLog);
        QList<QPair<qsizetype, qsizetype>> progress;
        std::optional<ModemSendRun::Counts> counts;
        run.start(
            &context, numbers, QStringLiteral("通知"), [&](qsizetype n, qsizetype of) { progress << qMakePair(n, of); },
            [&](const ModemSendRun::Counts &c) { counts = c; });
        QTRY_VERIFY(counts.has_value());
        QVERIFY(!run.running());
        QCOMPARE(counts->sent, sent);
        QCOMPARE(counts->failed, failed);
        QCOMPARE(progress.size(), sent + failed);
        if (!progress.isEmpty())
            QCOMPARE(progress.last(), qMakePair(qsizetype(sent + failed), qsizetype(sent + failed)));
        for (const auto &s : sms.sends)
            QCOMPARE(s.second, platform::ansi::fromUnicode(QStringLiteral("通知")));
        QCOMPARE(logLines(sendLog), log);
    }

    // A stop takes effect between two numbers: the one under way ends and
    // counts, no other goes out.
    void stopBetweenNumbers()
    {
        QTemporaryDir folder;
        SendLog sendLog(folder.path());
        ScriptedSms sms;
        const SmsLibrary library = sms.library();
        platform::BackgroundCalls calls;
        QObject context;
        ModemSendRun run(library, calls, sendLog);
        std::optional<ModemSendRun::Counts> counts;
        run.start(
            &context, QStringLiteral("1,2,3,4,5"), QStringLiteral("x"),
            [&](qsizetype n, qsizetype) {
                if (n == 3)
                    run.stop();
            },
            [&](const ModemSendRun::Counts &c) { counts = c; });
        QTRY_VERIFY(counts.has_value());
        QCOMPARE(counts->sent, 3);
        QCOMPARE(sms.sends.size(), 3);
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
        QCOMPARE(ModemSendRun::numberItems(numbers), items);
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
