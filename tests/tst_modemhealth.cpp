#include "platform/core/AnsiText.h"
#include "tests/support/ModemSimulator.h"

#include <QElapsedTimer>
#include <QtTest>

#include <atomic>
#include <thread>

// What the modem library knows of each modem's SIM and network, through
// the loaded library on the simulated modem: the IMSI, the signal and the
// registration (Sms_Modem, the description), a modem whose registration
// is lost, one the caller holds (Sms_Hold), and why a send was refused
// (Sms_LastRefusal) on which device (Sms_LastDeviceNumber).
class TestModemHealth : public QObject
{
    Q_OBJECT

    std::unique_ptr<LoadedSmsLibrary> m_sms;

    int connect(QString *chip = nullptr)
    {
        char *text = nullptr;
        int reserved = 0;
        const int result = m_sms->connection("Ostrel", 1, 9600, &text, &reserved);
        if (chip)
            *chip = text ? platform::ansi::toUnicode(QByteArray(text)) : QString();
        return result;
    }
    int send(const QString &number) { return m_sms->send(platform::ansi::fromUnicode(number).constData(), "x"); }
    QString reason() const { return platform::ansi::toUnicode(QByteArray(m_sms->lastError())); }
    // The messages a simulator refused, by their result ("no network", "barred").
    static int refused(const ModemSimulator &modem, const QString &result)
    {
        int n = 0;
        for (const QJsonObject &m : modem.messages())
            n += m.value(QLatin1String("result")).toString() == result;
        return n;
    }

private slots:
    void init() { m_sms = std::make_unique<LoadedSmsLibrary>(); }
    void cleanup() { m_sms.reset(); }

    // At the connect: the SIM's IMSI, the signal and the registration, in
    // Sms_Modem and in the chip's description.
    void whatTheLibraryKnowsOfAModem_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("imsi");
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("chip");
        const QString chip = QStringLiteral("Ostrel-Sim GSM-Modem-900");
        QTest::newRow("as the simulator starts") << QStringList() << "460001234567890" << 24 << chip + " 信号 4/5";
        QTest::newRow("a SIM that gives no IMSI") << QStringList{"--imsi", "none"} << "" << 24 << chip + " 信号 4/5";
        QTest::newRow("another SIM, a weak signal")
            << QStringList{"--imsi", "460019876543210", "--signal", "12"} << "460019876543210" << 12 << chip + " 信号 2/5";
        QTest::newRow("the weakest signal") << QStringList{"--signal", "1"} << "460001234567890" << 1 << chip + " 信号 1/5";
        QTest::newRow("no signal at all") << QStringList{"--signal", "0"} << "460001234567890" << 0 << chip + " 信号 0/5";
        QTest::newRow("the strongest signal") << QStringList{"--signal", "31"} << "460001234567890" << 31 << chip + " 信号 5/5";
        QTest::newRow("signal unknown") << QStringList{"--signal", "99"} << "460001234567890" << 99 << chip;
    }
    void whatTheLibraryKnowsOfAModem()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, imsi);
        QFETCH(int, signal);
        QFETCH(QString, chip);
        ModemSimulator modem(options);
        m_sms->mapPort1(modem.device());
        QCOMPARE(m_sms->modemLines(0), QString());
        QString described;
        QVERIFY(connect(&described) != 0);
        QCOMPARE(described, chip);
        QCOMPARE(m_sms->description(), chip);
        const QString lines =
            QStringLiteral("device=%1\nready=1\nimsi=%2\nsignal=%3\nregistered=1\nheld=0\nhanded=0\nallowed=-1\n")
                .arg(modem.device(), imsi)
                .arg(signal);
        QCOMPARE(m_sms->modemLines(0), lines);
        // Cut to fit as Sms_Describe is; the whole length returned.
        char small[8] = "unused";
        QCOMPARE(m_sms->modem(0, small, sizeof small), int(platform::ansi::fromUnicode(lines).size()));
        QCOMPARE(QByteArray(small), QByteArray("device="));
        // No such device.
        QCOMPARE(m_sms->modem(1, small, sizeof small), 0);
        QCOMPARE(m_sms->modem(-1, small, sizeof small), 0);
        m_sms->disconnection();
        QCOMPARE(m_sms->modemLines(0), QString());
    }

    // A single modem whose registration is lost takes no send until it is
    // registered again: the send waits as for a modem away (Sms_Status 1),
    // within ReconnectSeconds, and fails once it was not back in time;
    // later sends then fail at once until it is. No message reaches a modem
    // that has no network.
    void aModemThatLosesItsRegistration_data()
    {
        QTest::addColumn<double>("registerAgainAfter");
        QTest::addColumn<int>("reconnect");
        QTest::addColumn<int>("second"); // the send after the registration was lost
        QTest::newRow("registered again within the wait") << 3.0 << 30 << 1;
        QTest::newRow("not registered again in time") << 8.0 << 2 << 0;
        QTest::newRow("without a reconnect time") << 4.0 << 0 << 0;
    }
    void aModemThatLosesItsRegistration()
    {
        QFETCH(double, registerAgainAfter);
        QFETCH(int, reconnect);
        QFETCH(int, second);
        ModemSimulator modem({QStringLiteral("--unregister-after"), QStringLiteral("1"), QStringLiteral("--register-again-after"),
                              QString::number(registerAgainAfter)});
        m_sms->mapPort1(modem.device(), 1, 2, reconnect);
        QVERIFY(connect() != 0);
        QCOMPARE(send(QStringLiteral("1")), 1);
        // The modem told of the loss with the message's answer.
        QCOMPARE(m_sms->modemField(0, QStringLiteral("registered")), QStringLiteral("0"));
        QCOMPARE(m_sms->modemField(0, QStringLiteral("ready")), QStringLiteral("0"));
        QCOMPARE(m_sms->description(), QStringLiteral("Ostrel-Sim GSM-Modem-900 未注册"));

        std::atomic<int> result{-9};
        QString why; // the sending thread's
        int device = -9;
        QElapsedTimer timer;
        timer.start();
        std::thread sending([&] {
            result = send(QStringLiteral("2"));
            why = reason();
            device = m_sms->lastDeviceNumber();
        });
        if (reconnect > 0)
            QTRY_COMPARE_WITH_TIMEOUT(m_sms->status(nullptr, nullptr), 1, 5000);
        sending.join();
        const qint64 waited = timer.elapsed();
        QCOMPARE(result.load(), second);
        if (second == 1) {
            QVERIFY2(waited >= 2000, qPrintable(QString::number(waited))); // until it was registered again
            QCOMPARE(m_sms->status(nullptr, nullptr), 0);
        } else {
            QVERIFY2(why.startsWith(QStringLiteral("短信猫没有注册到网络 (") + modem.device()), qPrintable(why));
            QCOMPARE(device, 0);
            if (reconnect > 0) {
                QVERIFY2(waited >= reconnect * 1000 - 100, qPrintable(QString::number(waited)));
                QCOMPARE(m_sms->status(nullptr, nullptr), 2);
            }
            // At once now: a tenth of the wait.
            timer.restart();
            QCOMPARE(send(QStringLiteral("3")), 0);
            QVERIFY2(timer.elapsed() < 200, qPrintable(QString::number(timer.elapsed())));
            // Registered again (the modem tells): ready, and the next send goes.
            QTRY_COMPARE_WITH_TIMEOUT(m_sms->modemField(0, QStringLiteral("ready")), QStringLiteral("1"), 15000);
            QCOMPARE(m_sms->status(nullptr, nullptr), 0);
            QCOMPARE(send(QStringLiteral("4")), 1);
        }
        QCOMPARE(m_sms->modemField(0, QStringLiteral("registered")), QStringLiteral("1"));
        QCOMPARE(m_sms->description(), QStringLiteral("Ostrel-Sim GSM-Modem-900 信号 4/5"));
        QCOMPARE(refused(modem, QStringLiteral("no network")), 0);
        QCOMPARE(modem.numbers(), second == 1 ? QStringList({"1", "2"}) : QStringList({"1", "4"}));
    }

    // A modem of a pool whose registration is lost: the other takes the
    // numbers meanwhile; once it is registered again it takes numbers too.
    void aPoolSendsAroundAModemWithoutRegistration()
    {
        ModemSimulator first({QStringLiteral("--unregister-after"), QStringLiteral("2"), QStringLiteral("--register-again-after"),
                              QStringLiteral("3")});
        ModemSimulator second;
        m_sms->mapPort1(first.device() + QLatin1Char(';') + second.device(), 1, 2, 10);
        QVERIFY(connect() != 0);
        QCOMPARE(m_sms->lastDeviceNumber(), -1);
        QList<int> devices;
        for (int n = 1; n <= 2; ++n) {
            QCOMPARE(send(QString::number(n)), 1);
            devices << m_sms->lastDeviceNumber();
        }
        QCOMPARE(m_sms->modemField(0, QStringLiteral("ready")), QStringLiteral("0"));
        QCOMPARE(m_sms->modemField(0, QStringLiteral("registered")), QStringLiteral("0"));
        QCOMPARE(m_sms->modemField(1, QStringLiteral("ready")), QStringLiteral("1"));
        QCOMPARE(m_sms->description(), QStringLiteral("2/2 个: Ostrel-Sim GSM-Modem-900 (未注册, 信号 4/5)"));
        for (int n = 3; n <= 6; ++n) {
            QCOMPARE(send(QString::number(n)), 1);
            devices << m_sms->lastDeviceNumber();
            QCOMPARE(QString::fromLocal8Bit(m_sms->lastDevice()), second.device());
        }
        QTRY_COMPARE_WITH_TIMEOUT(m_sms->modemField(0, QStringLiteral("ready")), QStringLiteral("1"), 15000);
        QCOMPARE(m_sms->description(), QStringLiteral("2/2 个: Ostrel-Sim GSM-Modem-900 (信号 4/5, 4/5)"));
        QCOMPARE(send(QStringLiteral("7")), 1);
        devices << m_sms->lastDeviceNumber();
        QCOMPARE(devices, (QList<int>{0, 0, 1, 1, 1, 1, 0}));
        QCOMPARE(first.numbers(), (QStringList{"1", "2", "7"}));
        QCOMPARE(second.numbers(), (QStringList{"3", "4", "5", "6"}));
        QCOMPARE(refused(first, QStringLiteral("no network")), 0);
    }

    // A held modem takes no send; released, it takes them again. A new
    // connect clears every hold.
    void aHoldMovesAPoolsSends()
    {
        ModemSimulator first;
        ModemSimulator second;
        m_sms->mapPort1(first.device() + QLatin1Char(';') + second.device(), 1, 2, 10);
        QCOMPARE(m_sms->hold(0, 1), 0); // nothing connected
        QVERIFY(connect() != 0);
        QCOMPARE(m_sms->hold(2, 1), 0);
        QCOMPARE(m_sms->hold(-1, 1), 0);
        QCOMPARE(m_sms->hold(0, 1), 1);
        QCOMPARE(m_sms->modemField(0, QStringLiteral("held")), QStringLiteral("1"));
        QCOMPARE(m_sms->modemField(0, QStringLiteral("ready")), QStringLiteral("0"));
        for (const QString &number : {QStringLiteral("1"), QStringLiteral("2")}) {
            QCOMPARE(send(number), 1);
            QCOMPARE(m_sms->lastDeviceNumber(), 1);
        }
        QCOMPARE(m_sms->hold(0, 0), 1);
        QCOMPARE(m_sms->modemField(0, QStringLiteral("ready")), QStringLiteral("1"));
        QCOMPARE(send(QStringLiteral("3")), 1);
        QCOMPARE(m_sms->lastDeviceNumber(), 0);
        QCOMPARE(first.numbers(), QStringList{"3"});
        QCOMPARE(second.numbers(), (QStringList{"1", "2"}));

        QCOMPARE(m_sms->hold(0, 1), 1);
        QVERIFY(connect() != 0);
        QCOMPARE(m_sms->modemField(0, QStringLiteral("held")), QStringLiteral("0"));
        QCOMPARE(send(QStringLiteral("4")), 1);
        QCOMPARE(m_sms->lastDeviceNumber(), 0);
    }

    // A bound on each device's sends (Sms_Allow) is never passed, whatever
    // the threads do at once: sends on two threads, the second modem gone
    // after its second message, so that a send of it moves to the first.
    // Once both are at their bounds the rest fail at once (no reconnect
    // time), as with every device held.
    void anAllowanceIsNeverPassed()
    {
        ModemSimulator first({QStringLiteral("--pace"), QStringLiteral("0.2")});
        ModemSimulator second(
            {QStringLiteral("--pace"), QStringLiteral("0.2"), QStringLiteral("--unplug-after"), QStringLiteral("2")});
        m_sms->mapPort1(first.device() + QLatin1Char(';') + second.device(), 1, 2, 0);
        QVERIFY(connect() != 0);
        QCOMPARE(m_sms->allow(2, 3), 0);
        QCOMPARE(m_sms->allow(0, 3), 1);
        QCOMPARE(m_sms->allow(1, 3), 1);
        QCOMPARE(m_sms->modemField(0, QStringLiteral("allowed")), QStringLiteral("3"));
        std::atomic<int> next{0};
        std::atomic<int> sent{0};
        std::vector<std::thread> lanes;
        for (int lane = 0; lane < 2; ++lane) {
            lanes.emplace_back([&] {
                for (int i = next++; i < 12; i = next++)
                    sent += send(QString::number(100 + i)) == 1;
            });
        }
        for (std::thread &lane : lanes)
            lane.join();
        QCOMPARE(first.numbers().size(), qsizetype(3));
        QCOMPARE(second.numbers().size(), qsizetype(2));
        QCOMPARE(sent.load(), 5);
        QCOMPARE(m_sms->modemField(0, QStringLiteral("handed")), QStringLiteral("3"));
        // Raised from what was handed: that many more, and no other.
        QCOMPARE(m_sms->allow(0, 4), 1);
        QCOMPARE(send(QStringLiteral("200")), 1);
        QCOMPARE(send(QStringLiteral("201")), 0);
        QCOMPARE(first.numbers().size(), qsizetype(4));
        QCOMPARE(m_sms->allow(0, -1), 1);
        QCOMPARE(send(QStringLiteral("202")), 1);
    }

    // Every device held: a send waits as for a modem away, a stop ends the
    // wait at once, and a release lets the next one go; without a
    // reconnect time it fails at once.
    void everyDeviceHeld_data()
    {
        QTest::addColumn<int>("devices");
        QTest::addColumn<int>("reconnect");
        QTest::newRow("one device") << 1 << 60;
        QTest::newRow("a pool of two") << 2 << 60;
        QTest::newRow("a pool of two, without a reconnect time") << 2 << 0;
    }
    void everyDeviceHeld()
    {
        QFETCH(int, devices);
        QFETCH(int, reconnect);
        std::vector<std::unique_ptr<ModemSimulator>> modems;
        QStringList paths;
        for (int i = 0; i < devices; ++i) {
            modems.push_back(std::make_unique<ModemSimulator>());
            paths << modems.back()->device();
        }
        m_sms->mapPort1(paths.join(QLatin1Char(';')), 1, 2, reconnect);
        QVERIFY(connect() != 0);
        for (int i = 0; i < devices; ++i)
            QCOMPARE(m_sms->hold(i, 1), 1);
        if (reconnect == 0) {
            QElapsedTimer timer;
            timer.start();
            QCOMPARE(send(QStringLiteral("1")), 0);
            QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
            QVERIFY2(reason().startsWith(QStringLiteral("短信猫已暂停发送 (")), qPrintable(reason()));
        } else {
            std::atomic<int> result{-9};
            std::thread sending([&] { result = send(QStringLiteral("1")); });
            QTRY_COMPARE_WITH_TIMEOUT(m_sms->status(nullptr, nullptr), 1, 5000);
            QTest::qWait(300);
            QCOMPARE(result.load(), -9); // still waiting
            QElapsedTimer stoppedAt;
            stoppedAt.start();
            m_sms->stopWaiting(1);
            sending.join();
            QVERIFY2(stoppedAt.elapsed() < 6000, qPrintable(QString::number(stoppedAt.elapsed()))); // the wait is 60 s
            QCOMPARE(result.load(), -3);
            QCOMPARE(m_sms->status(nullptr, nullptr), 0);
            m_sms->stopWaiting(0);
            // A release ends a wait: the number goes to the device let go.
            std::thread again([&] { result = send(QStringLiteral("2")); });
            QTRY_COMPARE_WITH_TIMEOUT(m_sms->status(nullptr, nullptr), 1, 5000);
            QCOMPARE(m_sms->hold(devices - 1, 0), 1);
            again.join();
            QCOMPARE(result.load(), 1);
            QCOMPARE(modems.back()->numbers(), QStringList{"2"});
            QCOMPARE(m_sms->status(nullptr, nullptr), 0);
        }
        QCOMPARE(modems.front()->numbers().size(), devices == 1 && reconnect > 0 ? qsizetype(1) : qsizetype(0));
    }

    // Why a send was refused, by its code: a barred card's, a refused
    // number's; -1 for a send that went, or was not refused with a code.
    void aRefusalsCode_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QList<int>>("results");
        QTest::addColumn<QList<int>>("refusals");
        QTest::addColumn<QString>("reason"); // of the last send
        QTest::newRow("a card barred after two messages")
            << QStringList{"--bar-after", "2"} << QList<int>{1, 1, 0, 0} << QList<int>{-1, -1, 21, 21}
            << QStringLiteral("短信被网络拒收 (+CMS ERROR: 21)");
        QTest::newRow("barred by the operator")
            << QStringList{"--bar-after", "1", "--bar-code", "8"} << QList<int>{1, 0, 0, 0} << QList<int>{-1, 8, 8, 8}
            << QStringLiteral("运营商禁止此卡发送短信 (+CMS ERROR: 8)");
        QTest::newRow("one number refused") << QStringList{"--cms-error", "2:322"} << QList<int>{1, 0, 1, 1}
                                            << QList<int>{-1, 322, -1, -1} << QString();
        QTest::newRow("no network after a message") << QStringList{"--unregister-after", "3"} << QList<int>{1, 1, 1, 0}
                                                    << QList<int>{-1, -1, -1, -1} << QStringLiteral("短信猫没有注册到网络 (");
    }
    void aRefusalsCode()
    {
        QFETCH(QStringList, options);
        QFETCH(QList<int>, results);
        QFETCH(QList<int>, refusals);
        QFETCH(QString, reason);
        ModemSimulator modem(options);
        m_sms->mapPort1(modem.device(), 1, 2, 0);
        QCOMPARE(m_sms->lastRefusal(), -1);
        QVERIFY(connect() != 0);
        QList<int> gotResults;
        QList<int> gotRefusals;
        for (int n = 1; n <= 4; ++n) {
            gotResults << send(QString::number(n));
            gotRefusals << m_sms->lastRefusal();
            QCOMPARE(m_sms->lastDeviceNumber(), 0);
        }
        QCOMPARE(gotResults, results);
        QCOMPARE(gotRefusals, refusals);
        QVERIFY2(reason.isEmpty() ? this->reason().isEmpty() : this->reason().startsWith(reason), qPrintable(this->reason()));
        // Each thread its own: another thread's last send was refused by no code.
        int elsewhere = -9;
        std::thread([&] { elsewhere = m_sms->lastRefusal() + m_sms->lastDeviceNumber(); }).join();
        QCOMPARE(elsewhere, -2);
        QCOMPARE(m_sms->send(nullptr, nullptr), -1);
        QCOMPARE(m_sms->lastRefusal(), -1);
        QCOMPARE(m_sms->lastDeviceNumber(), -1);
    }
};

QTEST_GUILESS_MAIN(TestModemHealth)
#include "tst_modemhealth.moc"
