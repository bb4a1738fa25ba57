#include "platform/core/AnsiText.h"
#include "tests/support/ModemSimulator.h"
#include "tests/support/PeakMemory.h"

#include <QElapsedTimer>
#include <QtTest>

#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

// The modem library driving the simulated modem over a pseudo-terminal.
class TestSmsDriver : public QObject
{
    Q_OBJECT

    std::unique_ptr<LoadedSmsLibrary> m_sms;

    int connect(QByteArray *chipOut = nullptr)
    {
        char *chip = nullptr;
        int reserved = 0;
        const int result = m_sms->connection("Ostrel", 1, 9600, &chip, &reserved);
        if (chipOut)
            *chipOut = chip ? QByteArray(chip) : QByteArray();
        return result;
    }
    int send(const QString &number, const QString &text)
    {
        return m_sms->send(platform::ansi::fromUnicode(number).constData(), platform::ansi::fromUnicode(text).constData());
    }

private slots:
    void init() { m_sms = std::make_unique<LoadedSmsLibrary>(); }
    void cleanup() { m_sms.reset(); }

    void connectDescribesTheChip()
    {
        ModemSimulator modem;
        m_sms->mapPort1(modem.device());
        QByteArray chip;
        QVERIFY(connect(&chip) != 0);
        QCOMPARE(platform::ansi::toUnicode(chip), QStringLiteral("Ostrel-Sim GSM-Modem-900 信号 4/5"));
        m_sms->disconnection();
    }

    void textsArriveDecoded_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("alphabet");
        QTest::addColumn<QString>("wireNumber");
        QTest::newRow("ascii") << QStringLiteral("13800000001") << QStringLiteral("Hello, world! 123") << QStringLiteral("gsm7")
                               << QStringLiteral("13800000001");
        QTest::newRow("chinese") << QStringLiteral("+8613800000002") << QStringLiteral("你好，会员！周末八折。")
                                 << QStringLiteral("ucs2") << QStringLiteral("+8613800000002");
        QTest::newRow("gsm extension characters")
            << QStringLiteral("10086") << QStringLiteral("{[~]} | \\ ^ €") << QStringLiteral("gsm7") << QStringLiteral("10086");
        QTest::newRow("line break in message")
            << QStringLiteral("10086") << QStringLiteral("ab\r\ncd") << QStringLiteral("gsm7") << QStringLiteral("10086");
        QTest::newRow("70 ascii bytes") << QStringLiteral("10086") << QString(70, QLatin1Char('x')) << QStringLiteral("gsm7")
                                        << QStringLiteral("10086");
        QTest::newRow("35 chinese characters")
            << QStringLiteral("10086") << QString(35, QChar(0x77ED)) << QStringLiteral("ucs2") << QStringLiteral("10086");
        QTest::newRow("blanks around the number")
            << QStringLiteral(" 10086 ") << QStringLiteral("x") << QStringLiteral("gsm7") << QStringLiteral("10086");
        QTest::newRow("empty text") << QStringLiteral("10086") << QString() << QStringLiteral("gsm7") << QStringLiteral("10086");
    }
    void textsArriveDecoded()
    {
        QFETCH(QString, number);
        QFETCH(QString, text);
        QFETCH(QString, alphabet);
        QFETCH(QString, wireNumber);
        ModemSimulator modem;
        m_sms->mapPort1(modem.device());
        QVERIFY(connect() != 0);
        QCOMPARE(send(number, text), 1);
        const auto messages = modem.messages();
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0].value(QLatin1String("number")).toString(), wireNumber);
        QCOMPARE(messages[0].value(QLatin1String("text")).toString(), text);
        QCOMPARE(messages[0].value(QLatin1String("alphabet")).toString(), alphabet);
    }

    void refusedNumberFailsAndRunGoesOn()
    {
        ModemSimulator modem({QStringLiteral("--cms-error"), QStringLiteral("13800000002")});
        m_sms->mapPort1(modem.device());
        QVERIFY(connect() != 0);
        QCOMPARE(send(QStringLiteral("13800000001"), QStringLiteral("a")), 1);
        QCOMPARE(send(QStringLiteral("13800000002"), QStringLiteral("a")), 0);
        QCOMPARE(send(QStringLiteral("13800000003"), QStringLiteral("a")), 1);
        QCOMPARE(modem.numbers(), (QStringList{"13800000001", "13800000002", "13800000003"}));
    }

    // A message the modem took and never confirmed may be on its way: the
    // send says so (2), and it is never handed over again.
    void silentModemLeavesThatNumberUnknownWithinTheTimeout()
    {
        ModemSimulator modem({QStringLiteral("--silent"), QStringLiteral("13800000002")});
        m_sms->mapPort1(modem.device(), 2, 2);
        QVERIFY(connect() != 0);
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(send(QStringLiteral("13800000002"), QStringLiteral("a")), 2);
        QVERIFY2(timer.elapsed() < 10000, "waited for more than the send's time-out");
        QCOMPARE(send(QStringLiteral("13800000003"), QStringLiteral("b")), 1);
        // Never sent twice: the silent number reached the modem once.
        QCOMPARE(modem.numbers(), (QStringList{"13800000002", "13800000003"}));
    }

    void modemThatDropsOffFailsTheRest()
    {
        ModemSimulator modem({QStringLiteral("--drop-after"), QStringLiteral("1")});
        m_sms->mapPort1(modem.device(), 1, 1);
        QVERIFY(connect() != 0);
        QCOMPARE(send(QStringLiteral("1"), QStringLiteral("a")), 1);
        QElapsedTimer timer;
        timer.start();
        QVERIFY(send(QStringLiteral("2"), QStringLiteral("a")) != 1);
        QVERIFY(send(QStringLiteral("3"), QStringLiteral("a")) != 1);
        QVERIFY2(timer.elapsed() < 15000, "each number must fail within its time-outs");
        // Silent through a whole resynchronisation: the modem is taken for
        // gone, and the rest of the run fails at once until a reconnect.
        QVERIFY2(reason().startsWith(QStringLiteral("调制解调器不再应答")), qPrintable(reason()));
        timer.restart();
        for (int i = 0; i < 20; ++i)
            QCOMPARE(send(QStringLiteral("4"), QStringLiteral("a")), 0);
        QVERIFY2(timer.elapsed() < 500, qPrintable(QString::number(timer.elapsed())));
    }

    QString reason() const { return platform::ansi::toUnicode(QByteArray(m_sms->lastError())); }

    // Faults of a modem during a run of six numbers, with a reconnect time:
    // a modem that comes back gets the number it missed, and a message it
    // took without confirming is never sent again. The fourth number meets
    // the fault; each send's result and time, and the modem's log, say how
    // it went.
    void faultsDuringARun_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<double>("reconnect");   // ReconnectSeconds
        QTest::addColumn<QList<int>>("results"); // of the six sends
        QTest::addColumn<int>("fourthAtLeast");  // ms the fourth send takes
        QTest::addColumn<int>("fourthAtMost");
        QTest::addColumn<int>("laterAtMost");      // ms of each send after it
        QTest::addColumn<QStringList>("received"); // the modem's log
        const QStringList all{"1", "2", "3", "4", "5", "6"};
        QTest::newRow("unplugged, plugged back in after 2 s") << QStringList{"--unplug-after", "3", "--replug-after", "2"} << 20.0
                                                              << QList<int>{1, 1, 1, 1, 1, 1} << 1900 << 6000 << 1000 << all;
        QTest::newRow("hangs for 3 s") << QStringList{"--hang-after", "3", "--hang-for", "3"} << 20.0
                                       << QList<int>{1, 1, 1, 1, 1, 1} << 2900 << 8000 << 1000 << all;
        QTest::newRow("unplugged for good") << QStringList{"--unplug-after", "3"} << 3.0 << QList<int>{1, 1, 1, 0, 0, 0} << 2900
                                            << 5000 << 200 << QStringList{"1", "2", "3"};
        QTest::newRow("hangs for good") << QStringList{"--drop-after", "3"} << 3.0 << QList<int>{1, 1, 1, 0, 0, 0} << 2900 << 7000
                                        << 200 << QStringList{"1", "2", "3"};
        QTest::newRow("takes a message and never confirms it")
            << QStringList{"--silent", "4"} << 20.0 << QList<int>{1, 1, 1, 2, 1, 1} << 1900 << 3000 << 4000 << all;
        QTest::newRow("hangs up after the message was handed over, back after 1 s")
            << QStringList{"--hang-up-at", "4", "--replug-after", "1"} << 20.0 << QList<int>{1, 1, 1, 2, 1, 1} << 0 << 1000
            << 5000 << all;
        QTest::newRow("unplugged, without a reconnect time")
            << QStringList{"--unplug-after", "3", "--replug-after", "1"} << 0.0 << QList<int>{1, 1, 1, 0, 0, 0} << 0 << 1000
            << 200 << QStringList{"1", "2", "3"};
    }
    void faultsDuringARun()
    {
        QFETCH(QStringList, options);
        QFETCH(double, reconnect);
        QFETCH(QList<int>, results);
        QFETCH(int, fourthAtLeast);
        QFETCH(int, fourthAtMost);
        QFETCH(int, laterAtMost);
        QFETCH(QStringList, received);
        ModemSimulator modem(options);
        m_sms->mapPort1(modem.device(), 1, 2, reconnect);
        QVERIFY(connect() != 0);
        QList<int> got;
        for (int n = 1; n <= 6; ++n) {
            QElapsedTimer timer;
            timer.start();
            got << send(QString::number(n), QStringLiteral("会员日"));
            const qint64 ms = timer.elapsed();
            qInfo("send %d: %d in %lld ms: %s", n, got.last(), ms, qPrintable(reason()));
            if (n == 4)
                QVERIFY2(ms >= fourthAtLeast && ms <= fourthAtMost, qPrintable(QString::number(ms)));
            else if (n > 4)
                QVERIFY2(ms <= laterAtMost, qPrintable(QStringLiteral("send %1 took %2 ms").arg(n).arg(ms)));
        }
        QCOMPARE(got, results);
        // Each number reached the modem at most once.
        QCOMPARE(modem.numbers(), received);
        if (results.last() == 0 && reconnect > 0) {
            QVERIFY2(reason().startsWith(QStringLiteral("短信猫没有响应,请检查后重新连接")), qPrintable(reason()));
            int away = -1;
            QCOMPARE(m_sms->status(&away, nullptr), 2);
            QVERIFY(away >= 3);
        } else {
            QCOMPARE(m_sms->status(nullptr, nullptr), 0);
        }
    }

    // A port of four modems: sends from four threads at once, each taking
    // a free modem. Whatever one of them does, every number reaches exactly
    // one modem (the one it met never confirmed is unknown, and goes
    // nowhere else), and the results count right.
    void poolFaults_data()
    {
        QTest::addColumn<QList<QStringList>>("options"); // of each of the four simulators
        QTest::addColumn<int>("answered");
        QTest::addColumn<int>("unknown");
        const QStringList fine;
        QTest::newRow("all answer") << QList<QStringList>{fine, fine, fine, fine} << 4 << 0;
        QTest::newRow("one mute at connect") << QList<QStringList>{fine, fine, {"--mute"}, fine} << 3 << 0;
        QTest::newRow("one drops mid-run and comes back")
            << QList<QStringList>{fine, {"--unplug-after", "3", "--replug-after", "1"}, fine, fine} << 4 << 0;
        QTest::newRow("one drops for good") << QList<QStringList>{fine, {"--unplug-after", "3"}, fine, fine} << 4 << 0;
        QTest::newRow("one hangs for good") << QList<QStringList>{fine, fine, fine, {"--drop-after", "2"}} << 4 << 0;
        QTest::newRow("one takes a message and never confirms it")
            << QList<QStringList>{fine, fine, fine, {"--silent-at", "2"}} << 4 << 1;
    }
    void poolFaults()
    {
        QFETCH(QList<QStringList>, options);
        QFETCH(int, answered);
        QFETCH(int, unknown);
        std::vector<std::unique_ptr<ModemSimulator>> modems;
        QStringList devices;
        for (QStringList o : options) {
            o << QStringLiteral("--pace") << QStringLiteral("0.05");
            modems.push_back(std::make_unique<ModemSimulator>(o));
            devices << modems.back()->device();
        }
        m_sms->mapPort1(devices.join(QLatin1Char(';')), 1, 2, 10);
        QByteArray chip;
        QVERIFY(connect(&chip) != 0);
        const QString description = platform::ansi::toUnicode(chip);
        QString expected = QStringLiteral("%1/4 个: Ostrel-Sim GSM-Modem-900 (信号 %2)")
                               .arg(answered)
                               .arg(QStringList(answered, QStringLiteral("4/5")).join(QStringLiteral(", ")));
        if (answered == 3)
            expected += QStringLiteral("; %1 没有应答").arg(devices.at(2));
        QCOMPARE(description, expected);
        QCOMPARE(m_sms->modems(), answered);

        const int count = 40;
        std::atomic_int next = 0;
        std::mutex guard;
        QHash<QString, int> results;
        QHash<QString, QString> deviceOf;
        QHash<QString, int> deviceNumberOf;
        std::vector<std::thread> lanes;
        QElapsedTimer timer;
        timer.start();
        for (int lane = 0; lane < answered; ++lane) {
            lanes.emplace_back([&] {
                for (int n = next++; n < count; n = next++) {
                    const QString number = QStringLiteral("138%1").arg(n, 8, 10, QLatin1Char('0'));
                    const int result = send(number, QStringLiteral("会员日"));
                    const QString device = QString::fromLocal8Bit(m_sms->lastDevice());
                    const int deviceNumber = m_sms->lastDeviceNumber();
                    const std::lock_guard<std::mutex> locked(guard);
                    results.insert(number, result);
                    deviceOf.insert(number, device);
                    deviceNumberOf.insert(number, deviceNumber);
                }
            });
        }
        for (std::thread &t : lanes)
            t.join();
        qInfo("%d numbers on %d modems in %lld ms", count, answered, timer.elapsed());
        QCOMPARE(results.size(), count);
        int sent = 0;
        int maybe = 0;
        for (auto it = results.cbegin(); it != results.cend(); ++it) {
            QVERIFY2(it.value() == 1 || it.value() == 2,
                     qPrintable(it.key() + QStringLiteral(": ") + QString::number(it.value())));
            sent += it.value() == 1;
            maybe += it.value() == 2;
        }
        QCOMPARE(maybe, unknown);
        QCOMPARE(sent, count - unknown);
        // Each number reached exactly one modem, the one that says so.
        QHash<QString, int> reached;
        for (std::size_t i = 0; i < modems.size(); ++i) {
            for (const QString &number : modems[i]->numbers()) {
                ++reached[number];
                QCOMPARE(deviceOf.value(number), devices.at(int(i)));
                QCOMPARE(deviceNumberOf.value(number), int(i));
            }
        }
        QCOMPARE(reached.size(), count);
        for (auto it = reached.cbegin(); it != reached.cend(); ++it)
            QVERIFY2(it.value() == 1, qPrintable(it.key()));

        // A modem back from its drop is asked again by the library on its
        // own, and takes numbers again.
        if (QString::fromLatin1(QTest::currentDataTag()).contains(QLatin1String("comes back"))) {
            QTRY_COMPARE_WITH_TIMEOUT(m_sms->modems(), 4, 10000);
            QCOMPARE(m_sms->description(), QStringLiteral("4/4 个: Ostrel-Sim GSM-Modem-900 (信号 4/5, 4/5, 4/5, 4/5)"));
            const qsizetype before = modems[1]->numbers().size();
            std::vector<std::thread> more;
            std::atomic_int left = 12;
            for (int lane = 0; lane < 4; ++lane)
                more.emplace_back([&] {
                    while (left-- > 0)
                        send(QStringLiteral("13900000%1").arg(left.load() + 10), QStringLiteral("x"));
                });
            for (std::thread &t : more)
                t.join();
            QVERIFY2(modems[1]->numbers().size() > before, "the modem that came back took no number");
        }
    }

    // A device of the port that is not there at the connect stays the
    // pool's: once it is plugged in, the library readies it on its own,
    // off the sends, and it takes numbers of the run under way. The
    // description says so.
    void aDeviceAbsentAtTheConnectJoinsLater()
    {
        ModemSimulator first({QStringLiteral("--pace"), QStringLiteral("0.05")});
        ModemSimulator late({QStringLiteral("--pace"), QStringLiteral("0.05")});
        late.unplug();
        m_sms->mapPort1(first.device() + QLatin1Char(';') + late.device(), 1, 2, 10);
        QByteArray chip;
        QVERIFY(connect(&chip) != 0);
        const QString atConnect = platform::ansi::toUnicode(chip);
        QVERIFY2(atConnect.startsWith(QStringLiteral("1/2 个: Ostrel-Sim GSM-Modem-900 (信号 4/5); 无法打开")),
                 qPrintable(atConnect));
        QVERIFY2(atConnect.contains(late.device()), qPrintable(atConnect));
        QCOMPARE(m_sms->modems(), 1);
        QCOMPARE(m_sms->devices(), 2);

        const int count = 60;
        std::atomic_int next = 0;
        std::atomic_int sent = 0;
        std::vector<std::thread> lanes;
        for (int lane = 0; lane < 2; ++lane)
            lanes.emplace_back([&] {
                for (int n = next++; n < count; n = next++)
                    sent += send(QStringLiteral("137%1").arg(n, 8, 10, QLatin1Char('0')), QStringLiteral("会员日")) == 1;
            });
        QTRY_VERIFY_WITH_TIMEOUT(first.numbers().size() >= 5, 10000);
        late.plugIn();
        for (std::thread &t : lanes)
            t.join();
        QCOMPARE(sent.load(), count);
        QVERIFY2(!late.numbers().isEmpty(), "the modem plugged in late took no number of the run");
        QStringList all = first.numbers() + late.numbers();
        const qsizetype received = all.size();
        all.removeDuplicates();
        QCOMPARE(all.size(), received);
        QCOMPARE(received, qsizetype(count));
        QCOMPARE(m_sms->modems(), 2);
        QCOMPARE(m_sms->description(), QStringLiteral("2/2 个: Ostrel-Sim GSM-Modem-900 (信号 4/5, 4/5)"));
    }

    // A modem that answers nothing stays away from the sends: the library
    // asks it off the sends, with the whole wait of the connect sequence,
    // and not a send waits for that.
    void aMuteModemNeverHoldsUpASend()
    {
        ModemSimulator fine({QStringLiteral("--pace"), QStringLiteral("0.02")});
        ModemSimulator mute({QStringLiteral("--mute")});
        // A connect sequence on a mute modem costs 3 tries of 5 s.
        m_sms->mapPort1(fine.device() + QLatin1Char(';') + mute.device(), 5, 2, 10);
        QVERIFY(connect() != 0);
        QCOMPARE(m_sms->modems(), 1);
        qint64 longest = 0;
        for (int n = 0; n < 20; ++n) {
            QElapsedTimer timer;
            timer.start();
            QCOMPARE(send(QStringLiteral("136%1").arg(n, 8, 10, QLatin1Char('0')), QStringLiteral("x")), 1);
            longest = qMax(longest, timer.elapsed());
            QThread::msleep(50); // the library asks the mute one meanwhile
        }
        QVERIFY2(longest < 1500, qPrintable(QString::number(longest)));
        QCOMPARE(fine.numbers().size(), 20);
    }

    // A device of the pool that answers nothing, plugged in after the
    // connect: its connect sequence (three tries of 10 s) runs off the
    // other's way, whose store is still read at once as items come.
    void aMuteDeviceNeverHoldsUpAnothersStore()
    {
        ModemSimulator fine({QStringLiteral("--reply-after"), QStringLiteral("1:13900000001:hi")});
        ModemSimulator mute({QStringLiteral("--mute")});
        mute.unplug();
        m_sms->mapPort1(fine.device() + QLatin1Char(';') + mute.device(), 10, 2, 10);
        QVERIFY(connect() != 0);
        QCOMPARE(m_sms->modems(), 1);
        mute.plugIn();
        QTest::qWait(1200); // the library has begun its connect sequence
        QCOMPARE(send(QStringLiteral("13800000001"), QStringLiteral("x")), 1);
        QElapsedTimer timer;
        timer.start();
        QVERIFY(QTest::qWaitFor([&] { return !m_sms->takeReceived().isEmpty(); }, 40000));
        // At once, not after the mute one's 30 s.
        QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
    }

    // A send refused because the modem's store is full (+CMS ERROR: 322)
    // is not the number's fault: what the caller keeps of what it was
    // handed is deleted, and the number goes again, once.
    void aSendRefusedForAFullStoreGoesAgainOnce_data()
    {
        QTest::addColumn<int>("keepAfter"); // ms after the send starts; -1: never
        QTest::addColumn<int>("result");
        QTest::addColumn<QStringList>("received");
        QTest::addColumn<int>("refusal"); // Sms_LastRefusal: the second send's
        QTest::newRow("the caller keeps a second later") << 1000 << 1 << QStringList{"13800000001"} << -1;
        QTest::newRow("the caller never keeps") << -1 << 0 << QStringList() << 322;
    }
    void aSendRefusedForAFullStoreGoesAgainOnce()
    {
        QFETCH(int, keepAfter);
        QFETCH(int, result);
        QFETCH(QStringList, received);
        QFETCH(int, refusal);
        QStringList options{"--store-size", "3", "--full-refuses-send"};
        for (int i = 1; i <= 3; ++i)
            options << QStringLiteral("--stored-at-start") << QStringLiteral("1390000000%1:hi").arg(i);
        ModemSimulator modem(options);
        m_sms->mapPort1(modem.device(), 2, 3, 10);
        QVERIFY(connect() != 0);
        QList<int> handed;
        QVERIFY(QTest::qWaitFor(
            [&] {
                for (QMap<QString, QString> item = m_sms->takeReceived(); !item.isEmpty(); item = m_sms->takeReceived())
                    handed << item.value(QStringLiteral("id")).toInt();
                return handed.size() == 3;
            },
            3000));
        std::thread keeping([&] {
            if (keepAfter < 0)
                return;
            QThread::msleep(static_cast<unsigned long>(keepAfter));
            for (const int id : handed)
                m_sms->kept(id);
        });
        const int sent = send(QStringLiteral("13800000001"), QStringLiteral("x"));
        keeping.join();
        QCOMPARE(sent, result);
        QCOMPARE(m_sms->lastRefusal(), refusal);
        QCOMPARE(modem.numbers(), received);
        QCOMPARE(modem.commands().filter(QStringLiteral("AT+CMGS=")).size(), 2);
        if (result == 1) {
            QCOMPARE(reason(), QString());
            QCOMPARE(modem.logEntries(QStringLiteral("refused send")).size(), 1);
            QCOMPARE(modem.logEntries(QStringLiteral("deleted")).size(), 3);
        } else {
            QCOMPARE(reason(), QStringLiteral("网络拒绝 (+CMS ERROR: 322)"));
            QCOMPARE(modem.logEntries(QStringLiteral("deleted")).size(), 0);
        }
    }

    // Forwarded items that the modem wants acknowledged (AT+CSMS=1): the
    // library acknowledges each only once the caller has kept it, to the
    // line that forwarded it. A reconnect with items pending loses none:
    // one taken before the modem was unplugged stays the caller's, and
    // its acknowledgement is owed to no one (the network sends it again).
    void forwardedItemsAreAcknowledgedOnceKept()
    {
        ModemSimulator modem({QStringLiteral("--reports-forwarded-only"), QStringLiteral("--messages-forwarded-only"),
                              QStringLiteral("--csms"), QStringLiteral("1"), QStringLiteral("--reply-after"),
                              QStringLiteral("1:13900000001:hi"), QStringLiteral("--unplug-after"), QStringLiteral("2"),
                              QStringLiteral("--replug-after"), QStringLiteral("1")});
        m_sms->mapPort1(modem.device(), 1, 2, 10);
        QVERIFY(connect() != 0);
        QHash<QString, int> handed; // by PDU
        const auto take = [&] {
            const QMap<QString, QString> item = m_sms->takeReceived();
            if (!item.isEmpty())
                ++handed[item.value(QStringLiteral("pdu"))];
            return item.value(QStringLiteral("id")).toInt();
        };
        const auto acknowledgements = [&] { return modem.commands().filter(QStringLiteral("AT+CNMA")).size(); };
        QCOMPARE(send(QStringLiteral("13800000001"), QStringLiteral("x")), 1);
        int id = 0;
        QVERIFY(QTest::qWaitFor([&] { return (id = take()) != 0; }, 5000));
        // Not kept yet: not acknowledged, and the modem forwards nothing
        // more meanwhile.
        QTest::qWait(1500);
        QCOMPARE(acknowledgements(), 0);
        QCOMPARE(take(), 0);
        m_sms->kept(id);
        QTRY_COMPARE_WITH_TIMEOUT(acknowledgements(), 1, 3000);
        QVERIFY(QTest::qWaitFor([&] { return (id = take()) != 0; }, 5000)); // the report comes now
        m_sms->kept(id);
        QTRY_COMPARE_WITH_TIMEOUT(acknowledgements(), 2, 3000);

        // The second's report is taken and not yet kept when the modem is
        // unplugged; the third send brings it back.
        QCOMPARE(send(QStringLiteral("13800000002"), QStringLiteral("x")), 1);
        QVERIFY(QTest::qWaitFor([&] { return (id = take()) != 0; }, 5000));
        QCOMPARE(send(QStringLiteral("13800000003"), QStringLiteral("x")), 1);
        m_sms->kept(id); // owed to the line that is gone
        // What comes now (the second's report again, then the third's) is
        // acknowledged as it is kept.
        for (int more = 0; more < 2; ++more) {
            QVERIFY(QTest::qWaitFor([&] { return (id = take()) != 0; }, 10000));
            m_sms->kept(id);
        }
        QTRY_COMPARE_WITH_TIMEOUT(modem.logEntries(QStringLiteral("acknowledged")).size(), 4, 5000);
        QTest::qWait(500);
        QCOMPARE(acknowledgements(), 4); // each owed, none to a line that owed nothing
        // Everything forwarded was handed over as often as it was forwarded.
        QHash<QString, int> forwarded;
        for (const QJsonObject &entry : modem.logEntries(QStringLiteral("forwarded")))
            ++forwarded[entry.value(QLatin1String("pdu")).toString()];
        QCOMPARE(forwarded.size(), 4);
        QCOMPARE(handed, forwarded);
    }

    // A pool waits for a modem only when none is left: both modems of a
    // pool go away, the sends wait (the status says so), and once one is
    // back the numbers go out, each once.
    void poolWaitsOnlyWhenNoModemIsLeft()
    {
        ModemSimulator first(
            {QStringLiteral("--unplug-after"), QStringLiteral("2"), QStringLiteral("--replug-after"), QStringLiteral("2")});
        ModemSimulator second(
            {QStringLiteral("--unplug-after"), QStringLiteral("2"), QStringLiteral("--replug-after"), QStringLiteral("2")});
        m_sms->mapPort1(first.device() + QLatin1Char(';') + second.device(), 1, 2, 10);
        QVERIFY(connect() != 0);
        QCOMPARE(m_sms->modems(), 2);
        std::atomic_int next = 0;
        std::atomic_int sent = 0;
        std::vector<std::thread> lanes;
        for (int lane = 0; lane < 2; ++lane)
            lanes.emplace_back([&] {
                for (int n = next++; n < 10; n = next++)
                    sent += send(QString::number(1000 + n), QStringLiteral("x")) == 1;
            });
        bool waited = false;
        QElapsedTimer timer;
        timer.start();
        while (next < 10 + 2 && timer.elapsed() < 20000) {
            waited = waited || m_sms->status(nullptr, nullptr) == 1;
            QThread::msleep(20);
        }
        for (std::thread &t : lanes)
            t.join();
        QVERIFY(waited);
        QCOMPARE(sent.load(), 10);
        QStringList all = first.numbers() + second.numbers();
        all.sort();
        QStringList expected;
        for (int n = 0; n < 10; ++n)
            expected << QString::number(1000 + n);
        QCOMPARE(all, expected);
        QCOMPARE(m_sms->status(nullptr, nullptr), 0);
    }

    // A modem that was not back in time is noticed once it is, by the
    // library on its own: the status says so, and the next send goes out,
    // without a wait before and without a connect sequence of its own.
    void modemBackAfterTheWaitIsNoticed()
    {
        ModemSimulator modem(
            {QStringLiteral("--unplug-after"), QStringLiteral("1"), QStringLiteral("--replug-after"), QStringLiteral("5")});
        m_sms->mapPort1(modem.device(), 1, 2, 3);
        QVERIFY(connect() != 0);
        QCOMPARE(send(QStringLiteral("1"), QStringLiteral("a")), 1);
        QCOMPARE(send(QStringLiteral("2"), QStringLiteral("a")), 0);
        QCOMPARE(m_sms->status(nullptr, nullptr), 2);
        QElapsedTimer atOnce;
        atOnce.start();
        QCOMPARE(send(QStringLiteral("3"), QStringLiteral("a")), 0); // still gone: at once, not after another 3 s
        QVERIFY2(atOnce.elapsed() < 300, qPrintable(QString::number(atOnce.elapsed())));
        QTRY_COMPARE_WITH_TIMEOUT(m_sms->status(nullptr, nullptr), 0, 15000);
        QVERIFY(QFileInfo(modem.device()).exists());
        const qsizetype commands = modem.commands().size();
        QCOMPARE(send(QStringLiteral("4"), QStringLiteral("a")), 1);
        // The send itself: AT+CMGS and its PDU, no connect sequence.
        QVERIFY2(modem.commands().size() - commands <= 2, qPrintable(modem.commands().mid(commands).join(QLatin1Char('|'))));
        QCOMPARE(m_sms->status(nullptr, nullptr), 0);
        QCOMPARE(modem.numbers(), (QStringList{"1", "4"}));
    }

    // A stop ends a wait for the modem at once: the number is not sent, and
    // the caller learns that from the result (-3) and from the status.
    void stopEndsAWaitAtOnce()
    {
        ModemSimulator modem({QStringLiteral("--unplug-after"), QStringLiteral("1")});
        m_sms->mapPort1(modem.device(), 1, 2, 60);
        QVERIFY(connect() != 0);
        QCOMPARE(send(QStringLiteral("1"), QStringLiteral("a")), 1);
        QElapsedTimer stoppedAt;
        int result = 0;
        std::thread sending([&] { result = send(QStringLiteral("2"), QStringLiteral("a")); });
        int away = -1;
        int limit = -1;
        QTRY_COMPARE_WITH_TIMEOUT(m_sms->status(&away, &limit), 1, 5000);
        QCOMPARE(limit, 60);
        QTest::qWait(1200);
        QCOMPARE(m_sms->status(&away, nullptr), 1);
        QVERIFY(away >= 1);
        stoppedAt.start();
        m_sms->stopWaiting(1);
        sending.join();
        QVERIFY2(stoppedAt.elapsed() < 500, qPrintable(QString::number(stoppedAt.elapsed())));
        QCOMPARE(result, -3);
        QCOMPARE(m_sms->status(nullptr, nullptr), 0);
        // While stopped, no send waits.
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(send(QStringLiteral("3"), QStringLiteral("a")), -3);
        QVERIFY(timer.elapsed() < 500);
        m_sms->stopWaiting(0);
        QCOMPARE(modem.numbers(), QStringList{"1"});
    }

    // Why a connect failed, as the library tells it.
    void connectFailureReasons_data()
    {
        QTest::addColumn<QStringList>("options"); // "<no modem>": a device that does not exist
        QTest::addColumn<QString>("reason");      // its beginning
        QTest::newRow("no such device") << QStringList{"<no modem>"}
                                        << QStringLiteral("无法打开端口 /dev/nonexistent-modem: No such file or directory");
        QTest::newRow("SIM asks for its PIN") << QStringList{"--pin"} << QStringLiteral("SIM 卡要求输入 PIN 码 (+CPIN: SIM PIN)");
        QTest::newRow("never answers") << QStringList{"--mute"} << QStringLiteral("调制解调器没有应答 (");
    }
    void connectFailureReasons()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, reason);
        std::unique_ptr<ModemSimulator> modem;
        if (options == QStringList{"<no modem>"}) {
            m_sms->mapPort1(QStringLiteral("/dev/nonexistent-modem"), 1, 1);
        } else {
            modem = std::make_unique<ModemSimulator>(options);
            m_sms->mapPort1(modem->device(), 1, 1);
        }
        QCOMPARE(connect(), 0);
        QVERIFY2(reason.isEmpty() ? this->reason().isEmpty() : this->reason().startsWith(reason), qPrintable(this->reason()));
        QCOMPARE(send(QStringLiteral("10086"), QStringLiteral("a")), -2);
        QCOMPARE(this->reason(), QStringLiteral("未连接调制解调器"));
    }

    void sendFailureReasons()
    {
        ModemSimulator modem({QStringLiteral("--cms-error"), QStringLiteral("13800000002:331"), QStringLiteral("--cms-error"),
                              QStringLiteral("13800000004")});
        m_sms->mapPort1(modem.device());
        QVERIFY(connect() != 0);
        QCOMPARE(reason(), QString());
        QCOMPARE(send(QStringLiteral("13800000002"), QStringLiteral("a")), 0);
        QCOMPARE(reason(), QStringLiteral("无网络服务 (+CMS ERROR: 331)"));
        QCOMPARE(send(QStringLiteral("13800000004"), QStringLiteral("a")), 0);
        QCOMPARE(reason(), QStringLiteral("网络拒绝 (+CMS ERROR: 500)"));
        QCOMPARE(send(QStringLiteral("13800000003"), QStringLiteral("a")), 1);
        QCOMPARE(reason(), QString());
        QCOMPARE(send(QStringLiteral("12a"), QStringLiteral("a")), -1);
        QCOMPARE(reason(), QStringLiteral("号码无效或短信内容超过一条短信: 12a"));
    }

    // The modem hangs up while the driver waits for the network's answer:
    // that send ends at once as unknown, without a resend; without a
    // reconnect time every later one fails at once.
    void hangUpMidSendFailsAtOnce()
    {
        ModemSimulator modem({QStringLiteral("--hang-up-at"), QStringLiteral("2")});
        m_sms->mapPort1(modem.device(), 5, 30);
        QVERIFY(connect() != 0);
        QCOMPARE(send(QStringLiteral("13800000001"), QStringLiteral("a")), 1);
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(send(QStringLiteral("13800000002"), QStringLiteral("a")), 2);
        QVERIFY2(timer.elapsed() < 2000, "a hang-up must end the send at once, not after the send time-out");
        QVERIFY2(reason().startsWith(QStringLiteral("调制解调器已断开")), qPrintable(reason()));
        timer.restart();
        QCOMPARE(send(QStringLiteral("13800000003"), QStringLiteral("a")), 0);
        QCOMPARE(send(QStringLiteral("13800000004"), QStringLiteral("a")), 0);
        QVERIFY2(timer.elapsed() < 200, "after a hang-up every send fails at once");
        QVERIFY2(reason().startsWith(QStringLiteral("调制解调器已断开")), qPrintable(reason()));
        QCOMPARE(modem.numbers(), (QStringList{"13800000001", "13800000002"}));
    }

    // A modem that has just powered up prints notices and unsolicited codes
    // between its answers; they belong to no command.
    void chattyModemConnects()
    {
        ModemSimulator modem({QStringLiteral("--chatty")});
        m_sms->mapPort1(modem.device());
        QByteArray chip;
        QVERIFY2(connect(&chip) != 0, qPrintable(reason()));
        QCOMPARE(platform::ansi::toUnicode(chip), QStringLiteral("Ostrel-Sim GSM-Modem-900 信号 4/5"));
        QCOMPARE(send(QStringLiteral("13800000001"), QStringLiteral("a")), 1);
    }

    // A modem slower than 2 s but within CommandSeconds: every wait honours
    // the setting, and no late answer is credited to a later command.
    void slowModemWithinCommandSecondsConnects()
    {
        ModemSimulator modem(
            {QStringLiteral("--delay"), QStringLiteral("2.5"), QStringLiteral("--delay-count"), QStringLiteral("1")});
        m_sms->mapPort1(modem.device(), 4, 10);
        QByteArray chip;
        QVERIFY2(connect(&chip) != 0, qPrintable(reason()));
        QCOMPARE(platform::ansi::toUnicode(chip), QStringLiteral("Ostrel-Sim GSM-Modem-900 信号 4/5"));
    }

    // Reading sms.ini takes buffers of the file's size, not of the cap.
    void connectNeedsLittleMemory()
    {
        ModemSimulator modem;
        m_sms->mapPort1(modem.device());
        if (!resetPeakMemory())
            QSKIP("the peak memory cannot be reset here");
        const long before = peakMemoryKiB();
        QVERIFY(connect() != 0);
        const long grown = peakMemoryKiB() - before;
        QVERIFY2(grown < 8 * 1024, qPrintable(QStringLiteral("a connect grew the peak memory by %1 KiB").arg(grown)));
    }

    void badNumbersNeverReachTheModem_data()
    {
        QTest::addColumn<QString>("number");
        QTest::newRow("empty") << QString();
        QTest::newRow("blank") << QStringLiteral(" ");
        QTest::newRow("letters") << QStringLiteral("abc");
        QTest::newRow("plus only") << QStringLiteral("+");
        QTest::newRow("inner blank") << QStringLiteral("138 0000");
        QTest::newRow("AT injection") << QStringLiteral("1;+CMGD=1");
        QTest::newRow("21 digits") << QString(21, QLatin1Char('1'));
        QTest::newRow("full-width digits") << QStringLiteral("１３８");
    }
    void badNumbersNeverReachTheModem()
    {
        QFETCH(QString, number);
        ModemSimulator modem;
        m_sms->mapPort1(modem.device());
        QVERIFY(connect() != 0);
        const int result = send(number, QStringLiteral("hi"));
        QVERIFY(result != 1);
        QCOMPARE(modem.messages().size(), 0);
        QCOMPARE(send(QStringLiteral("10086"), QStringLiteral("hi")), 1); // the line is still fine
    }

    void tooLongTextIsRefused()
    {
        ModemSimulator modem;
        m_sms->mapPort1(modem.device());
        QVERIFY(connect() != 0);
        QVERIFY(send(QStringLiteral("10086"), QString(71, QChar(0x77ED))) != 1);
        QVERIFY(send(QStringLiteral("10086"), QString(161, QLatin1Char('a'))) != 1);
        QCOMPARE(send(QStringLiteral("10086"), QString(160, QLatin1Char('a'))), 1);
        QCOMPARE(modem.messages().size(), 1);
    }

    void busyPortFailsTheConnect()
    {
        ModemSimulator modem;
        m_sms->mapPort1(modem.device());
        const int fd = ::open(QFile::encodeName(modem.canonicalDevice()).constData(), O_RDWR | O_NOCTTY);
        QVERIFY(fd >= 0);
        QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);
        QCOMPARE(connect(), 0);
        QVERIFY2(reason().contains(QStringLiteral("正被其他程序使用")), qPrintable(reason()));
        ::close(fd);
        QVERIFY(connect() != 0);
    }

    void uucpLockFileOfLiveProcessFailsTheConnect()
    {
        if (::access("/run/lock", W_OK) != 0 && ::access("/var/lock", W_OK) != 0)
            QSKIP("no writable lock folder");
        ModemSimulator modem;
        m_sms->mapPort1(modem.device());
        const QString folder = ::access("/run/lock", W_OK) == 0 ? QStringLiteral("/run/lock") : QStringLiteral("/var/lock");
        const QString lock = folder + QStringLiteral("/LCK..") + QFileInfo(modem.canonicalDevice()).fileName();
        QProcess holder;
        holder.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        QVERIFY(holder.waitForStarted());
        {
            QFile f(lock);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray::number(holder.processId()).rightJustified(10, ' ') + '\n');
        }
        QCOMPARE(connect(), 0);
        holder.kill();
        holder.waitForFinished();
        QVERIFY(connect() != 0); // a stale lock is taken over
        m_sms->disconnection();
        QVERIFY(!QFile::exists(lock));
    }

    void missingDeviceFailsTheConnect()
    {
        m_sms->mapPort1(QStringLiteral("/dev/nonexistent-modem"));
        QCOMPARE(connect(), 0);
        QCOMPARE(send(QStringLiteral("10086"), QStringLiteral("a")), -2);
    }

    void simAskingForPinFailsTheConnect()
    {
        ModemSimulator modem({QStringLiteral("--pin")});
        m_sms->mapPort1(modem.device());
        QCOMPARE(connect(), 0);
    }

    void modemThatNeverAnswersFailsTheConnect()
    {
        ModemSimulator modem({QStringLiteral("--mute")});
        m_sms->mapPort1(modem.device(), 1, 1);
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(connect(), 0);
        // Three tries of the command time (1 s here) and a little, not a
        // wait for each try's owed answer on top (6 s).
        QVERIFY2(timer.elapsed() >= 2900 && timer.elapsed() < 5500, qPrintable(QString::number(timer.elapsed())));
    }

    void disconnectIsHarmlessAndReleasesThePort()
    {
        QCOMPARE(m_sms->disconnection(), 1);
        ModemSimulator modem;
        m_sms->mapPort1(modem.device());
        QVERIFY(connect() != 0);
        m_sms->disconnection();
        QCOMPARE(send(QStringLiteral("10086"), QStringLiteral("a")), -2);
        const int fd = ::open(QFile::encodeName(modem.canonicalDevice()).constData(), O_RDWR | O_NOCTTY);
        QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);
        ::close(fd);
    }

    void reconnectWhileConnected()
    {
        ModemSimulator modem;
        m_sms->mapPort1(modem.device());
        QVERIFY(connect() != 0);
        QVERIFY(connect() != 0);
        QCOMPARE(send(QStringLiteral("10086"), QStringLiteral("a")), 1);
    }
};

QTEST_GUILESS_MAIN(TestSmsDriver)
#include "tst_smsdriver.moc"
