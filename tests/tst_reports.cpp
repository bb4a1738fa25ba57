#include "platform/core/AnsiText.h"
#include "sender/record/OptOuts.h"
#include "sender/record/ReceivedItem.h"
#include "sender/record/SendLog.h"
#include "sender/record/SendOutcome.h"
#include "sender/record/SendRecordThread.h"
#include "sender/sends/ModemInbox.h"
#include "tests/support/ModemSimulator.h"
#include "tests/support/SendLogLines.h"
#include "tests/support/TestFiles.h"

#include <QElapsedTimer>
#include <QtTest>

#include <atomic>
#include <thread>

namespace {

// A shop's modem library on the simulators and its send record, driven as
// Ostrel's lanes and its inbox drive them: each number recorded as sending,
// handed to the library, recorded with its outcome and its report's
// reference; what the modems received taken into the journal, and only then
// given back to the library.
struct Shop
{
    QTemporaryDir folder;
    std::unique_ptr<LoadedSmsLibrary> sms = std::make_unique<LoadedSmsLibrary>();
    std::unique_ptr<SendRecordThread> record = std::make_unique<SendRecordThread>(folder.path());
    QString chip;

    // The program ends, and starts again `hours` later: its record anew,
    // with a clock that far on.
    void restart(qint64 hours)
    {
        record.reset();
        record = std::make_unique<SendRecordThread>(folder.path());
        record->wait([hours](SendRecord &r) {
            r.setClockForTesting([hours] { return QDateTime::currentMSecsSinceEpoch() + hours * 60 * 60 * 1000; });
            r.open();
        });
    }

    // The library as Ostrel's inbox takes what the modems received.
    SmsLibrary inboxCalls() const
    {
        SmsLibrary calls;
        calls.Sms_Received = sms->received;
        calls.Sms_Kept = sms->kept;
        return calls;
    }

    bool connect()
    {
        char *description = nullptr;
        int reserved = 0;
        const int result = sms->connection("Ostrel", 1, 9600, &description, &reserved);
        chip = description ? platform::ansi::toUnicode(QByteArray(description)) : QString();
        return result != 0;
    }

    // Sends `numbers` on `lanes` threads at once; the run. With
    // `keepMeanwhile`, what the modems receive is taken into the journal
    // on Ostrel's beat while the run sends.
    SendRecord::Run send(const QStringList &numbers, int lanes = 1, bool keepMeanwhile = false)
    {
        const SendRecord::Run run = record->wait([&numbers](SendRecord &r) {
            r.open();
            return r.startRun(kModemChannel, QStringLiteral("会员日"), numbers);
        });
        std::atomic_int next = 0;
        std::vector<std::thread> threads;
        for (int lane = 0; lane < lanes; ++lane) {
            threads.emplace_back([&] {
                for (int i = next++; i < run.numbers.size(); i = next++) {
                    record->wait([&](SendRecord &r) { r.sending(run, i); });
                    const int result = sms->send(run.numbers.at(i).toLatin1().constData(), "hi");
                    const QString reason = platform::ansi::toUnicode(QByteArray(sms->lastError()));
                    const QString device = platform::ansi::toUnicode(QByteArray(sms->lastDevice()));
                    const int reference = sms->lastReference();
                    record->wait(
                        [&](SendRecord &r) { r.outcome(run, i, SendOutcome::ofModem(result, reason), device, reference); });
                }
            });
        }
        std::atomic_bool sending = true;
        std::thread keeping;
        if (keepMeanwhile) {
            keeping = std::thread([&] {
                while (sending) {
                    keepOnce();
                    std::this_thread::sleep_for(std::chrono::milliseconds(500));
                }
            });
        }
        for (std::thread &t : threads)
            t.join();
        sending = false;
        if (keeping.joinable())
            keeping.join();
        return run;
    }

    // Takes what waits into the journal, and tells the library what was
    // kept (`giveBack`); any thread.
    void keepOnce(bool giveBack = true)
    {
        QList<ReceivedItem> batch;
        for (QByteArray lines = sms->takeReceivedLines(); !lines.isEmpty(); lines = sms->takeReceivedLines()) {
            if (const auto item = ReceivedItem::parse(lines))
                batch << *item;
        }
        if (batch.isEmpty())
            return;
        const SendRecord::Kept kept = record->wait([&batch](SendRecord &r) { return r.keep(batch); });
        if (giveBack) {
            for (const int id : kept.items)
                sms->kept(id);
        }
    }

    // Takes what the modems received into the journal until `done` holds
    // or `ms` have passed; `giveBack`: tell the library what was kept.
    bool keepUntil(const std::function<bool()> &done, int ms, bool giveBack = true)
    {
        return QTest::qWaitFor(
            [&] {
                keepOnce(giveBack);
                return done();
            },
            ms);
    }

    // The report lines of the send log: "number:result", sorted or in the
    // log's order.
    QStringList reportLines(bool sorted = true) const
    {
        QStringList lines;
        for (const QStringList &fields : SendLog::fieldsOf(readAll(record->logFilePath()))) {
            const auto line = SendLog::parse(fields);
            if (line && DeliveryStatus::isReportWords(line->result))
                lines << line->number + QLatin1Char(':') + line->result;
        }
        if (sorted)
            lines.sort();
        return lines;
    }
    // The lines of 收到的短信.csv, without the byte order mark and header.
    QStringList replyLines() const
    {
        const QString path = QDir(folder.path()).filePath(QStringLiteral("收到的短信.csv"));
        QStringList lines = QString::fromUtf8(readAll(path).mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        if (!lines.isEmpty())
            lines.removeFirst();
        for (QString &line : lines)
            line = line.section(QLatin1Char(','), 1); // without the time
        return lines;
    }
};

QStringList numbersFrom(int first, int count)
{
    QStringList numbers;
    for (int i = 0; i < count; ++i)
        numbers << QStringLiteral("135%1").arg(first + i, 8, 10, QLatin1Char('0'));
    return numbers;
}

} // namespace

// The modem library and the journal against the simulators: every status
// report paired with the right number or with none, whatever way and order
// it comes, also across the program's end; replies kept once; a member who
// asks to be left out on the list.
class TestReports : public QObject
{
    Q_OBJECT

private slots:
    void reportsPairWithTheirNumbers_data()
    {
        QTest::addColumn<QStringList>("options");    // of the simulator (two, with "|" between, for a pool)
        QTest::addColumn<int>("count");              // numbers sent
        QTest::addColumn<QString>("how");            // plain, closed, crash
        QTest::addColumn<QStringList>("exceptions"); // "index:words"; "index:" for a number left without a line
        const QString delivered = QStringLiteral("已送达");
        QTest::newRow("stored") << QStringList() << 10 << "plain" << QStringList();
        QTest::newRow("forwarded") << QStringList{"--reports-forwarded-only"} << 10 << "plain" << QStringList();
        QTest::newRow("reverse order") << QStringList{"--report-order", "reverse", "--report-batch", "10"} << 10 << "plain"
                                       << QStringList();
        QTest::newRow("any order, a number that is not there")
            << QStringList{"--report-order", "random", "--report-batch", "10", "--report-status", "13500000003:0x43"} << 10
            << "plain" << QStringList{QStringLiteral("3:未送达 (号码不存在或已停机, 状态 0x43)")};
        QTest::newRow("the network still tries, then delivers it is another report")
            << QStringList{"--report-status", "13500000002:0x22"} << 4 << "plain"
            << QStringList{QStringLiteral("2:暂未送达 (对方长时间关机或不在服务区)")};
        QTest::newRow("a dropped report") << QStringList{"--drop-report", "4"} << 10 << "plain" << QStringList{"4:"};
        QTest::newRow("a report naming another number")
            << QStringList{"--report-elsewhere", "5"} << 10 << "plain" << QStringList{"5:"};
        QTest::newRow("the reference wraps past 255")
            << QStringList{"--first-reference", "200"} << 300 << "plain" << QStringList();
        QTest::newRow("two modems of a pool, the same references")
            << QStringList{"--pace", "0.02", "|", "--pace", "0.02"} << 40 << "plain" << QStringList();
        QTest::newRow("stored while the program was closed")
            << QStringList{"--report-delay", "1.5"} << 10 << "closed" << QStringList();
        QTest::newRow("the program ends between keeping and deleting") << QStringList() << 10 << "crash" << QStringList();
        QTest::newRow("a full store") << QStringList{"--store-size", "3"} << 12 << "plain" << QStringList();
    }
    void reportsPairWithTheirNumbers()
    {
        QFETCH(QStringList, options);
        QFETCH(int, count);
        QFETCH(QString, how);
        QFETCH(QStringList, exceptions);
        std::vector<std::unique_ptr<ModemSimulator>> modems;
        QStringList devices;
        QStringList one;
        for (const QString &option : options + QStringList{QStringLiteral("|")}) {
            if (option != QLatin1String("|")) {
                one << option;
                continue;
            }
            modems.push_back(std::make_unique<ModemSimulator>(one));
            devices << modems.back()->device();
            one.clear();
        }
        Shop shop;
        shop.sms->mapPort1(devices.join(QLatin1Char(';')), 2, 3, 10);
        QVERIFY(shop.connect());
        const QStringList numbers = numbersFrom(1, count);
        const SendRecord::Run run = shop.send(numbers, int(modems.size()));
        QStringList expected;
        int lines = 0;
        for (int i = 0; i < count; ++i) {
            QString words = QStringLiteral("已送达");
            for (const QString &exception : exceptions) {
                if (exception.section(QLatin1Char(':'), 0, 0).toInt() == i + 1)
                    words = exception.section(QLatin1Char(':'), 1);
            }
            if (!words.isEmpty()) {
                expected << numbers.at(i) + QLatin1Char(':') + words;
                ++lines;
            }
        }
        expected.sort();
        if (how == QLatin1String("closed")) {
            // The program ends before the reports come; they wait in the
            // modem's store for the next start.
            shop.sms->disconnection();
            QTest::qWait(2500);
            QVERIFY(shop.connect());
        } else if (how == QLatin1String("crash")) {
            // Kept in the journal, and the program ends before the modem
            // could let go of them: at the next connect they come again.
            QVERIFY(shop.keepUntil([&] { return shop.reportLines().size() == lines; }, 15000, false));
            shop.sms->disconnection();
            QVERIFY(shop.connect());
            QTest::qWait(1500);
        }
        QVERIFY2(shop.keepUntil([&] { return shop.reportLines().size() >= lines; }, 30000),
                 qPrintable(QString::number(shop.reportLines().size())));
        QTest::qWait(300); // what more may come
        shop.keepUntil([] { return false; }, 300);
        QCOMPARE(shop.reportLines(), expected);
        const SendJournal::Deliveries d = shop.record->wait([&run](SendRecord &r) { return r.deliveries(run.id); });
        QCOMPARE(d.delivered + d.notDelivered + d.waiting, count);
        if (how == QLatin1String("crash") || how == QLatin1String("closed")) {
            // What was kept is gone from the modem's store.
            QTRY_VERIFY_WITH_TIMEOUT(modems.front()->commands().filter(QStringLiteral("AT+CMGD=")).size() >= lines, 5000);
        }
    }

    // A run longer than the SIM's store: one modem, 24 numbers at a second
    // each, a report for every one and 14 replies coming while the run
    // sends, the modem unplugged after the 12th and back 2 s later (its SIM
    // keeps its store). What comes is read, kept and let go of between the
    // sends, so the store never fills: every report and every reply is
    // kept once, and the store is empty at the end.
    void everythingIsKeptWhileARunSends_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::newRow("stored, 8 slots") << QStringList{"--store-size", "8"};
        QTest::newRow("forwarded, acknowledged once kept")
            << QStringList{"--reports-forwarded-only", "--messages-forwarded-only", "--csms", "1"};
    }
    void everythingIsKeptWhileARunSends()
    {
        QFETCH(QStringList, options);
        const QList<int> repliesAfter{1, 2, 3, 4, 6, 8, 10, 12, 13, 15, 17, 19, 21, 23};
        QStringList replies;
        for (const int after : repliesAfter) {
            const QString number = QStringLiteral("1390000%1").arg(after, 4, 10, QLatin1Char('0'));
            options << QStringLiteral("--reply-after") << QStringLiteral("%1:%2:回复%1").arg(after).arg(number);
            replies << QStringLiteral("%1,回复%2,").arg(number).arg(after);
        }
        options << QStringList{"--pace", "1", "--unplug-after", "12", "--replug-after", "2"};
        ModemSimulator modem(options);
        for (QString &reply : replies)
            reply += modem.device();
        replies.sort();
        Shop shop;
        shop.sms->mapPort1(modem.device(), 2, 5, 20);
        QVERIFY(shop.connect());
        QElapsedTimer timer;
        timer.start();
        const QStringList numbers = numbersFrom(1, 24);
        shop.send(numbers, 1, true);
        const qint64 runMs = timer.elapsed();
        const qsizetype reportsByTheEnd = shop.reportLines().size();
        const qsizetype repliesByTheEnd = shop.replyLines().size();
        QStringList expected;
        for (const QString &number : numbers)
            expected << number + QStringLiteral(":已送达");
        // Forwarded items come one at a time, each once the one before is
        // acknowledged: they may take a while more.
        shop.keepUntil([&] { return shop.reportLines().size() >= 24 && shop.replyLines().size() >= 14; }, 60000);
        QTest::qWait(500); // what more may come
        shop.keepUntil([] { return false; }, 500);
        qInfo("24 numbers sent in %lld ms; kept %lld of 24 reports and %lld of 14 replies as the run ended, %lld and %lld "
              "in all; %lld items met a full store; the store held %d at most",
              runMs, qlonglong(reportsByTheEnd), qlonglong(repliesByTheEnd), qlonglong(shop.reportLines().size()),
              qlonglong(shop.replyLines().size()), qlonglong(modem.logEntries(QStringLiteral("store full")).size()),
              modem.storeHighWater());
        QCOMPARE(modem.numbers(), numbers);
        QCOMPARE(modem.logEntries(QStringLiteral("store full")), QList<QJsonObject>());
        QCOMPARE(shop.reportLines(), expected);
        QStringList kept = shop.replyLines();
        kept.sort();
        QCOMPARE(kept, replies);
        // Let go of once each: every item stored is deleted once, and the
        // store is empty at the end.
        QTRY_COMPARE_WITH_TIMEOUT(modem.storeUsed(), 0, 5000);
        const qsizetype stored = modem.logEntries(QStringLiteral("stored")).size();
        QCOMPARE(modem.logEntries(QStringLiteral("deleted")).size(), stored);
        QCOMPARE(modem.commands().filter(QStringLiteral("AT+CMGD=")).size(), stored);
    }

    // A modem that takes no reports: the chip says so, no report is
    // awaited, and the run is as before.
    void aModemWithoutReports()
    {
        ModemSimulator modem({QStringLiteral("--no-reports")});
        Shop shop;
        shop.sms->mapPort1(modem.device(), 2, 3, 10);
        QVERIFY(shop.connect());
        QCOMPARE(shop.chip, QStringLiteral("Ostrel-Sim GSM-Modem-900 (不支持送达报告) 信号 4/5"));
        const SendRecord::Run run = shop.send(numbersFrom(1, 3));
        QCOMPARE(shop.sms->lastReference(), -1);
        const SendJournal::Deliveries d = shop.record->wait([&run](SendRecord &r) { return r.deliveries(run.id); });
        QCOMPARE(d.delivered + d.notDelivered + d.waiting, 0);
        QCOMPARE(modem.messages().size(), 3);
    }

    // Numbers whose report never comes are settled after 72 hours, with a
    // line saying so.
    void noReportIn72Hours()
    {
        ModemSimulator modem({QStringLiteral("--drop-report"), QStringLiteral("1")});
        Shop shop;
        shop.sms->mapPort1(modem.device(), 2, 3, 10);
        QVERIFY(shop.connect());
        const SendRecord::Run run = shop.send(numbersFrom(1, 2));
        QVERIFY(shop.keepUntil([&] { return shop.reportLines().size() == 1; }, 10000));
        shop.record->wait([](SendRecord &r) {
            r.setClockForTesting([] { return QDateTime::currentMSecsSinceEpoch() + 73LL * 60 * 60 * 1000; });
            return r.settleUnreported();
        });
        QCOMPARE(shop.reportLines(),
                 (QStringList{QStringLiteral("13500000001:72小时内没有送达报告"), QStringLiteral("13500000002:已送达")}));
        // No report says nothing of the delivery: it is not counted as not
        // delivered.
        const SendJournal::Deliveries d = shop.record->wait([&run](SendRecord &r) { return r.deliveries(run.id); });
        QCOMPARE(d.delivered, 1);
        QCOMPARE(d.notDelivered, 0);
        QCOMPARE(d.waiting, 1);
    }

    // A long weekend: three numbers sent, the program closed before their
    // reports came, two of them stored on the modem meanwhile, and the
    // program started again 73 hours later. Opening settles nothing; at the
    // connect the modem's store is read first, so the two reports count,
    // and only the number without one is settled as such, after them.
    void reportsThatWaitedOnTheModemOverALongWeekend()
    {
        ModemSimulator modem(
            {QStringLiteral("--report-delay"), QStringLiteral("1.5"), QStringLiteral("--drop-report"), QStringLiteral("3")});
        Shop shop;
        shop.sms->mapPort1(modem.device(), 2, 3, 10);
        QVERIFY(shop.connect());
        const SendRecord::Run run = shop.send(numbersFrom(1, 3));
        shop.sms->disconnection();
        shop.record.reset();
        // The reports come, into the modem's store.
        QTRY_COMPARE_WITH_TIMEOUT(modem.logEntries(QStringLiteral("stored")).size(), 2, 20000);

        shop.restart(73);
        QCOMPARE(shop.reportLines(), QStringList());
        const auto deliveries = [&shop, &run] {
            return shop.record->wait([&run](SendRecord &r) { return r.deliveries(run.id); });
        };
        QCOMPARE(deliveries().waiting, 3);
        QVERIFY(shop.connect());
        const SmsLibrary calls = shop.inboxCalls();
        QObject context;
        ModemInbox inbox(calls, *shop.record, &context);
        // Not a minute: 10 times the library's round after a connect.
        inbox.setFirstSettleForTesting(5000);
        inbox.start();
        QTRY_COMPARE_WITH_TIMEOUT(shop.reportLines(false).size(), 3, 15000);
        QCOMPARE(shop.reportLines(false),
                 (QStringList{QStringLiteral("13500000001:已送达"), QStringLiteral("13500000002:已送达"),
                              QStringLiteral("13500000003:72小时内没有送达报告")}));
        QCOMPARE(deliveries().delivered, 2);
        QCOMPARE(deliveries().notDelivered, 0);
        QCOMPARE(deliveries().waiting, 1);
        inbox.stop();
    }

    // A report that comes after its number was settled as without one (a
    // modem of the pool that was away, a report the network held back)
    // still pairs with its submit: its line follows, and the counts move.
    // A "not yet" then leaves the number as it was settled: not settled so
    // twice.
    void aReportAfterThe72HoursStillCounts_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("words");
        QTest::addColumn<QList<int>>("counts"); // delivered, not delivered, waiting
        QTest::newRow("delivered") << QStringList() << QStringLiteral("已送达") << QList<int>{1, 0, 0};
        QTest::newRow("not delivered") << QStringList{"--report-status", "13500000001:0x43"}
                                       << QStringLiteral("未送达 (号码不存在或已停机, 状态 0x43)") << QList<int>{0, 1, 0};
        QTest::newRow("the network still tries")
            << QStringList{"--report-status", "13500000001:0x22"} << QStringLiteral("暂未送达 (对方长时间关机或不在服务区)")
            << QList<int>{0, 0, 1};
    }
    void aReportAfterThe72HoursStillCounts()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, words);
        QFETCH(QList<int>, counts);
        ModemSimulator modem(options);
        Shop shop;
        shop.sms->mapPort1(modem.device(), 2, 3, 10);
        QVERIFY(shop.connect());
        const SendRecord::Run run = shop.send(numbersFrom(1, 1));
        // Settled before the report is taken from the library.
        const int settled = shop.record->wait([](SendRecord &r) {
            r.setClockForTesting([] { return QDateTime::currentMSecsSinceEpoch() + 73LL * 60 * 60 * 1000; });
            return r.settleUnreported();
        });
        QCOMPARE(settled, 1);
        QVERIFY(shop.keepUntil([&] { return shop.reportLines().size() == 2; }, 10000));
        const QStringList lines{QStringLiteral("13500000001:72小时内没有送达报告"), QStringLiteral("13500000001:") + words};
        QCOMPARE(shop.reportLines(false), lines);
        const SendJournal::Deliveries d = shop.record->wait([&run](SendRecord &r) { return r.deliveries(run.id); });
        QCOMPARE((QList<int>{d.delivered, d.notDelivered, d.waiting}), counts);
        QCOMPARE(shop.record->wait([](SendRecord &r) { return r.settleUnreported(); }), 0);
        QCOMPARE(shop.reportLines(false), lines);
    }

    // Replies: stored before the program came, forwarded in parts, one that
    // starts like a formula; each kept once, in 收到的短信.csv; one that asks
    // to be left out puts its sender on the list.
    void repliesAndOptOuts()
    {
        const QString longReply = QString(100, QChar(0x4F1A)); // two parts in UCS2
        ModemSimulator modem({QStringLiteral("--stored-at-start"), QStringLiteral("13900000001:你好"),
                              QStringLiteral("--stored-at-start"), QStringLiteral("+8613900000002:退订"),
                              QStringLiteral("--reply-after"), QStringLiteral("1:13900000003:") + longReply,
                              QStringLiteral("--reply-after"), QStringLiteral("2:13900000004:=HYPERLINK(\"x\")"),
                              QStringLiteral("--reply-after"), QStringLiteral("2:13900000005:ｔｄ ")});
        Shop shop;
        shop.sms->mapPort1(modem.device(), 2, 3, 10);
        QVERIFY(shop.connect());
        shop.send(numbersFrom(1, 2));
        QVERIFY2(shop.keepUntil([&] { return shop.replyLines().size() >= 5; }, 15000), qPrintable(shop.replyLines().join('|')));
        shop.keepUntil([] { return false; }, 500);
        const QString device = modem.device();
        QStringList replies = shop.replyLines();
        replies.sort();
        QCOMPARE(replies,
                 (QStringList{QStringLiteral("'+8613900000002,退订,") + device, QStringLiteral("13900000001,你好,") + device,
                              QStringLiteral("13900000003,%1,").arg(longReply) + device,
                              QStringLiteral("13900000004,\"'=HYPERLINK(\"\"x\"\")\",") + device,
                              QStringLiteral("13900000005,ｔｄ ,") + device}));
        const QList<SendJournal::OptOut> optOuts = shop.record->wait([](SendRecord &r) { return r.journalOptOuts(); });
        QStringList numbers;
        for (const SendJournal::OptOut &o : optOuts)
            numbers << o.number;
        numbers.sort();
        QCOMPARE(numbers, (QStringList{"13900000002", "13900000005"}));
        // The next run leaves them out, and says so in the log.
        const SendRecord::Run run = shop.record->wait([](SendRecord &r) {
            return r.startRun(kModemChannel, QStringLiteral("新品"), {"13900000001", "+8613900000002", "13900000005"});
        });
        QCOMPARE(run.numbers, QStringList{"13900000001"});
        QCOMPARE(run.optedOut, 2);
        const QStringList log = sendLogLines(shop.record->logFilePath());
        QVERIFY2(log.filter(QStringLiteral("已退订,未发送")).size() == 2, qPrintable(log.join(QLatin1Char('|'))));
    }
};

QTEST_GUILESS_MAIN(TestReports)
#include "tst_reports.moc"
