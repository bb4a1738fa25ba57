#include "sms/LibraryFiles.h"
#include "sms/ModemPool.h"
#include "sms/SmsPdu.h"
#include "tests/support/ScriptedModem.h"

#include <QElapsedTimer>
#include <QtTest>

#include <atomic>
#include <thread>

// The pool is built here without the library's serial line and sms.ini:
// its lines are the scripted modems', and its settings the test's own.
namespace sms {
std::unique_ptr<SerialPort> createSerialPort()
{
    return std::make_unique<ScriptedModem::Line>();
}
std::string libraryFolder()
{
    return std::string();
}
std::string readProfileString(const std::string &, const std::string &, const std::string &)
{
    return std::string();
}
} // namespace sms

namespace {

using std::chrono::milliseconds;

sms::ModemConfig configFor(const std::vector<std::string> &devices, milliseconds command = milliseconds(200))
{
    sms::ModemConfig config;
    config.device = devices.front();
    config.devices = devices;
    config.command = command;
    config.send = milliseconds(1000);
    config.reconnect = milliseconds(5000);
    return config;
}

// Two entries of a store, by name.
const std::string kFirst = "07911326040000F0040B911346610089F60000208062917314080CC8F71D14969741F977FD07";
const std::string kSecond = "07911326040000F0040B911346610089F60000208062917314080CC8F71D14969741F977FD08";
const std::string kThird = "07911326040000F0040B911346610089F60000208062917314080CC8F71D14969741F977FD09";

QString nameOf(const std::string &pdu)
{
    return pdu == kFirst ? QStringLiteral("first") : pdu == kSecond ? QStringLiteral("second") : QStringLiteral("third");
}

// A caller of the pool as Ostrel is: takes what was handed over, and says
// which it has kept.
struct Caller
{
    sms::ModemPool &pool;
    QStringList handed; // in order, by name
    QList<int> taken;   // ids not kept yet

    void take()
    {
        while (const auto item = pool.takeReceived([](const sms::ModemPool::Item &) { return true; })) {
            handed << nameOf(item->pdu);
            taken << item->id;
        }
    }
    void keep()
    {
        for (const int id : taken)
            pool.kept(id);
        taken.clear();
    }
    // A send, as a run makes it: the store is tended before it.
    bool send(const std::string &number = "13800000001") { return sent(number).result == sms::Handover::Sent; }
    sms::ModemPool::Sent sent(const std::string &number = "13800000001")
    {
        const auto pdu = sms::encodeSubmit(std::u16string(number.begin(), number.end()), u"hi", true);
        const std::atomic<bool> stop{false};
        return pool.send(number, *pdu, stop);
    }
};

bool isHealthCommand(const std::string &command)
{
    return command == "AT+CSQ" || command == "AT+CREG?";
}

// A modem's answers to AT+CSQ and AT+CREG?, whose registration the test
// sets; else the usual ones.
struct Network
{
    std::atomic<bool> registered{true};
    bool answer(ScriptedModem &modem, const std::string &command, std::string &answer) const
    {
        if (command == "AT+CSQ")
            answer = "\r\n+CSQ: 20,99\r\n" + modem.usual(command);
        else if (command == "AT+CREG?")
            answer = std::string("\r\n+CREG: 1,") + (registered ? "1" : "0") + "\r\n" + modem.usual(command);
        else
            return false;
        return true;
    }
};

int sendsOn(const ScriptedModem &modem)
{
    const std::vector<std::string> commands = modem.commands();
    return static_cast<int>(
        std::count_if(commands.begin(), commands.end(), [](const std::string &c) { return c.rfind("AT+CMGS=", 0) == 0; }));
}

int deletesOf(const ScriptedModem &modem, int index)
{
    return modem.count("AT+CMGD=" + std::to_string(index));
}

} // namespace

// The modem library's tending of a modem's store, over scripted modems:
// each entry is handed over once and deleted once, only for what the
// caller kept, whatever happens at its index meanwhile; a device that
// does not answer costs its waits rarely and never holds up another.
class TestModemStore : public QObject
{
    Q_OBJECT

private slots:
    // A store holding two entries (first at 1, second at 2); what happens
    // at index 1 varies. Every entry is handed over once; index 1 sees the
    // deletes said; at the end the store is empty.
    void eachEntryIsHandedAndDeletedOnce_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QStringList>("handed");
        QTest::addColumn<int>("deletesAtOne");
        QTest::newRow("deleted as asked") << "" << QStringList{"first", "second"} << 1;
        QTest::newRow("a new entry takes the index as it is deleted")
            << "refilled" << QStringList{"first", "second", "third"} << 2;
        QTest::newRow("a delete never confirmed, a new entry took the index")
            << "refilled, unanswered" << QStringList{"first", "second", "third"} << 2;
        QTest::newRow("a delete never confirmed, the entry still there") << "unanswered" << QStringList{"first", "second"} << 2;
        QTest::newRow("kept while a listing after a replug reads it again")
            << "kept while listed" << QStringList{"first", "second"} << 1;
        QTest::newRow("kept late, after a replug and several sends") << "kept late" << QStringList{"first", "second"} << 1;
    }
    void eachEntryIsHandedAndDeletedOnce()
    {
        QFETCH(QString, fault);
        QFETCH(QStringList, handed);
        QFETCH(int, deletesAtOne);
        ScriptedModem modem("/dev/scripted0");
        modem.put(kFirst, 1);
        modem.put(kSecond, 2);
        sms::ModemPool pool(configFor({modem.device()}), 9600);
        Caller caller{pool, {}, {}};
        std::atomic_bool firstDelete = true;
        std::atomic_bool keepWhileListed = false;
        modem.script = [&](const std::string &command, std::string &answer) {
            if (command == "AT+CMGL=4" && keepWhileListed.exchange(false)) {
                // The caller keeps while the modem answers the listing.
                caller.keep();
                return false;
            }
            if (command != "AT+CMGD=1" || !firstDelete.exchange(false))
                return false;
            if (fault == QLatin1String("refilled")) {
                answer = modem.usual(command);
                modem.put(kThird, 1);
                answer = "\r\n+CMTI: \"SM\",1\r\n" + answer;
                return true;
            }
            if (fault == QLatin1String("refilled, unanswered")) {
                modem.erase(1);
                modem.put(kThird, 1); // and no code tells of it
                return true;
            }
            return fault == QLatin1String("unanswered"); // not deleted, no answer
        };
        QVERIFY(pool.connect());
        caller.take();
        QCOMPARE(caller.handed, (QStringList{"first", "second"}));
        if (fault == QLatin1String("kept while listed") || fault == QLatin1String("kept late")) {
            // The line hangs up; the next send brings the modem back, and
            // its store is listed again.
            keepWhileListed = fault == QLatin1String("kept while listed");
            modem.hangUp();
            QVERIFY(caller.send());
            QTRY_VERIFY_WITH_TIMEOUT(modem.count("AT+CMGL=4") >= 2, 5000);
            for (int i = 0; i < 3; ++i)
                QVERIFY(caller.send());
            caller.take();
            if (fault == QLatin1String("kept late"))
                QCOMPARE(deletesOf(modem, 1) + deletesOf(modem, 2), 0); // nothing kept, nothing deleted
        }
        // The run goes on: the caller keeps what it was handed, as each
        // send follows.
        for (int i = 0; i < 8 && !(modem.store().empty() && caller.taken.isEmpty()); ++i) {
            caller.keep();
            QVERIFY(caller.send());
            caller.take();
            QTest::qWait(100);
        }
        QCOMPARE(caller.handed, handed);
        QVERIFY(modem.store().empty());
        QCOMPARE(deletesOf(modem, 1), deletesAtOne);
        QCOMPARE(deletesOf(modem, 2), 1);
        if (fault.contains(QLatin1String("unanswered"))) {
            // Not deleted again before a read showed what is there.
            const std::vector<std::string> commands = modem.commands();
            const auto first = std::find(commands.begin(), commands.end(), "AT+CMGD=1");
            const auto again = std::find(first + 1, commands.end(), "AT+CMGD=1");
            QVERIFY(std::find(first + 1, again, "AT+CMGR=1") != again);
        }
    }

    // A device of the pool that answers nothing: after each connect
    // sequence that failed, the next comes after a longer pause (5 s,
    // then 10 s ...), and the other device's store is tended meanwhile
    // on its beat. A device that is not there is looked for every beat.
    void aMuteDeviceIsAskedRarely()
    {
        ScriptedModem fine("/dev/scripted1");
        ScriptedModem mute("/dev/scripted2");
        mute.setMute(true);
        sms::ModemPool pool(configFor({fine.device(), mute.device()}), 9600);
        QVERIFY(pool.connect());
        QCOMPARE(pool.ready(), 1);
        Caller caller{pool, {}, {}};
        QElapsedTimer timer;
        timer.start();
        // Without a pause, some 8 connect sequences of the mute one.
        while (timer.elapsed() < 8000) {
            fine.put(kFirst, 1);
            fine.tell("+CMTI: \"SM\",1");
            QTRY_VERIFY_WITH_TIMEOUT((caller.take(), !caller.taken.isEmpty()), 3000);
            caller.keep();
            QTRY_VERIFY_WITH_TIMEOUT(fine.store().empty(), 3000);
        }
        QCOMPARE(mute.openAttempts(), 2); // at the connect, and 5 s later
    }

    // The pool ends (Sms_Disconnection, a new connect, the program's end)
    // at once while a store command waits for an answer that does not
    // come: its threads end without waiting out the command time.
    void thePoolEndsAtOnceWhileAStoreCommandWaits()
    {
        ScriptedModem modem("/dev/scripted5");
        std::atomic<bool> reading{false};
        modem.script = [&reading](const std::string &command, std::string &answer) {
            if (command.rfind("AT+CMGR=", 0) != 0)
                return false;
            reading = true;
            answer.clear(); // never answered
            return true;
        };
        auto pool = std::make_unique<sms::ModemPool>(configFor({modem.device()}, milliseconds(10000)), 9600);
        QVERIFY(pool->connect());
        modem.put(kFirst, 1);
        modem.tell("+CMTI: \"SM\",1");
        QTRY_VERIFY_WITH_TIMEOUT(reading.load(), 5000);
        QElapsedTimer timer;
        timer.start();
        pool.reset();
        QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed()))); // the command time is 10 s
    }

    // A health command under way when a send comes holds it up alone: the
    // modem's thread asks nothing more, and the send asks nothing of its
    // own, before the message goes.
    void aHealthCommandUnderWayHoldsUpASendAlone_data()
    {
        QTest::addColumn<QString>("slow");
        QTest::newRow("the registration") << QStringLiteral("AT+CREG?");
        QTest::newRow("the signal") << QStringLiteral("AT+CSQ");
    }
    void aHealthCommandUnderWayHoldsUpASendAlone()
    {
        QFETCH(QString, slow);
        ScriptedModem modem("/dev/scripted6");
        std::atomic<bool> armed{false};
        std::atomic<bool> slowing{false};
        std::atomic<bool> sendCame{false};
        modem.script = [&](const std::string &command, std::string &answer) {
            if (!armed || command != slow.toStdString())
                return false;
            slowing = true;
            // The answer takes its time: it comes once the send is under
            // way, and a while after.
            for (int i = 0; i < 200 && !sendCame; ++i)
                std::this_thread::sleep_for(milliseconds(50));
            std::this_thread::sleep_for(milliseconds(500));
            answer = modem.usual(command);
            return true;
        };
        sms::ModemConfig config = configFor({modem.device()}, milliseconds(5000));
        config.healthEvery = milliseconds(300);
        sms::ModemPool pool(config, 9600);
        QVERIFY(pool.connect());
        Caller caller{pool, {}, {}};
        armed = true;
        for (int round = 0; round < 3; ++round) {
            slowing = false;
            sendCame = false;
            QTRY_VERIFY_WITH_TIMEOUT(slowing.load(), 5000);
            const std::size_t came = modem.commands().size();
            sendCame = true;
            QVERIFY(caller.send());
            const std::vector<std::string> commands = modem.commands();
            QStringList before; // what was asked after the send came, before its message
            for (std::size_t i = came; i < commands.size() && commands[i].rfind("AT+CMGS=", 0) != 0; ++i)
                before << QString::fromStdString(commands[i]);
            QVERIFY2(before.isEmpty(), qPrintable(before.join(QLatin1Char('|'))));
        }
    }

    // A run that leaves a modem no idle moment: its health is still asked,
    // in the gap before a send, one command a send at most.
    void aBusyModemIsStillWatched()
    {
        ScriptedModem modem("/dev/scripted7");
        const std::thread::id sender = std::this_thread::get_id();
        std::atomic<int> askedBySend{0};
        modem.script = [&](const std::string &command, std::string &) {
            if (isHealthCommand(command) && std::this_thread::get_id() == sender)
                ++askedBySend;
            return false;
        };
        sms::ModemConfig config = configFor({modem.device()});
        config.healthEvery = milliseconds(200);
        sms::ModemPool pool(config, 9600);
        QVERIFY(pool.connect());
        const int atConnect = modem.count("AT+CSQ") + modem.count("AT+CREG?");
        Caller caller{pool, {}, {}};
        QElapsedTimer timer;
        timer.start();
        int most = 0;
        while (timer.elapsed() < 1500) {
            askedBySend = 0;
            QVERIFY(caller.send());
            most = std::max(most, askedBySend.load());
        }
        QCOMPARE(most, 1);
        QVERIFY2(modem.count("AT+CSQ") >= 2 && modem.count("AT+CREG?") >= 2,
                 qPrintable(QStringLiteral("%1 signals, %2 registrations asked (%3 at the connect)")
                                .arg(modem.count("AT+CSQ"))
                                .arg(modem.count("AT+CREG?"))
                                .arg(atConnect)));
    }

    // A modem of a pool whose registration is lost takes no send: the
    // others take the numbers, it is asked again on its beat, and once it
    // is registered again it takes numbers like before.
    void aModemWhoseRegistrationIsLostTakesNoSend_data()
    {
        QTest::addColumn<QString>("noticed");
        QTest::addColumn<int>("healthEvery"); // ms; an unregistered one is asked every 300 ms
        QTest::newRow("the modem tells") << QStringLiteral("told") << 300;
        QTest::newRow("asked on its beat") << QStringLiteral("asked") << 300;
        // Not due of itself before the send that meets the refusal.
        QTest::newRow("a send refused for want of the network") << QStringLiteral("refused") << 60000;
    }
    void aModemWhoseRegistrationIsLostTakesNoSend()
    {
        QFETCH(QString, noticed);
        QFETCH(int, healthEvery);
        ScriptedModem first("/dev/scripted8");
        ScriptedModem second("/dev/scripted9");
        Network network;
        Network fine;
        first.script = [&](const std::string &command, std::string &answer) {
            if (command.rfind("AT+CMGS=", 0) == 0 && !network.registered) {
                answer = "\r\n+CMS ERROR: 331\r\n";
                return true;
            }
            return network.answer(first, command, answer);
        };
        second.script = [&](const std::string &command, std::string &answer) { return fine.answer(second, command, answer); };
        sms::ModemConfig config = configFor({first.device(), second.device()});
        config.healthEvery = milliseconds(healthEvery);
        config.unregisteredEvery = milliseconds(300);
        sms::ModemPool pool(config, 9600);
        QVERIFY(pool.connect());
        QCOMPARE(pool.description(), std::string("2/2 个: Scripted Store-8 (信号 4/5, 4/5)"));
        Caller caller{pool, {}, {}};
        QCOMPARE(caller.sent().device, first.device());

        network.registered = false;
        if (noticed == QLatin1String("told"))
            first.tell("+CREG: 0");
        if (noticed == QLatin1String("refused")) {
            const sms::ModemPool::Sent refused = caller.sent();
            QCOMPARE(refused.device, first.device());
            QCOMPARE(int(refused.result), int(sms::Handover::Refused));
            QCOMPARE(refused.refusal, 331);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(pool.device(0)->health.registered, 0, 5000);
        }
        for (int n = 0; n < 4; ++n) {
            const sms::ModemPool::Sent sent = caller.sent();
            QCOMPARE(int(sent.result), int(sms::Handover::Sent));
            QCOMPARE(sent.device, second.device());
            QCOMPARE(sent.deviceNumber, 1);
        }
        QCOMPARE(pool.device(0)->ready, false);
        QCOMPARE(pool.device(0)->health.registered, 0);
        QCOMPARE(pool.description(), std::string("2/2 个: Scripted Store-8 (未注册, 信号 4/5)"));
        QCOMPARE(sendsOn(first), noticed == QLatin1String("refused") ? 2 : 1);
        // Asked again meanwhile, on its beat.
        const int asked = first.count("AT+CREG?");
        QTRY_VERIFY_WITH_TIMEOUT(first.count("AT+CREG?") >= asked + 2, 5000);

        network.registered = true;
        if (noticed == QLatin1String("told"))
            first.tell("+CREG: 1");
        QTRY_VERIFY_WITH_TIMEOUT(pool.device(0)->ready, 5000);
        QCOMPARE(caller.sent().device, first.device());
        QCOMPARE(pool.description(), std::string("2/2 个: Scripted Store-8 (信号 4/5, 4/5)"));
    }

    // A modem the caller holds takes no send, and is still tended and
    // asked: what it receives is handed over, its health still read.
    void aHeldModemIsStillTendedAndAsked()
    {
        ScriptedModem first("/dev/scripted10");
        ScriptedModem second("/dev/scripted11");
        sms::ModemConfig config = configFor({first.device(), second.device()});
        config.healthEvery = milliseconds(300);
        sms::ModemPool pool(config, 9600);
        QVERIFY(pool.connect());
        QVERIFY(!pool.hold(2, true));
        QVERIFY(!pool.hold(-1, true));
        QVERIFY(pool.hold(0, true));
        QCOMPARE(pool.device(0)->held, true);
        QCOMPARE(pool.device(0)->ready, false);
        Caller caller{pool, {}, {}};
        for (int n = 0; n < 3; ++n)
            QCOMPARE(caller.sent().device, second.device());
        const int asked = first.count("AT+CSQ");
        first.put(kFirst, 1);
        first.tell("+CMTI: \"SM\",1");
        QTRY_VERIFY_WITH_TIMEOUT((caller.take(), caller.handed == QStringList{"first"}), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(first.count("AT+CSQ") >= asked + 2, 5000);
        QCOMPARE(sendsOn(first), 0);
        QVERIFY(pool.hold(0, false));
        QCOMPARE(pool.device(0)->ready, true);
        QCOMPARE(caller.sent().device, first.device());
    }

    // A refusal's code, as Sms_LastRefusal gives it: a number, or -1.
    void aRefusalKeepsItsCode_data()
    {
        QTest::addColumn<QString>("final");
        QTest::addColumn<int>("code");
        QTest::newRow("+CMS ERROR: 21") << QStringLiteral("+CMS ERROR: 21") << 21;
        QTest::newRow("+CMS ERROR: 322, again after room was made") << QStringLiteral("+CMS ERROR: 322") << 322;
        QTest::newRow("+CME ERROR: 10") << QStringLiteral("+CME ERROR: 10") << 10;
        QTest::newRow("ERROR without a code") << QStringLiteral("ERROR") << -1;
        QTest::newRow("a code in words") << QStringLiteral("+CMS ERROR: Unknown error") << -1;
    }
    void aRefusalKeepsItsCode()
    {
        QFETCH(QString, final);
        QFETCH(int, code);
        ScriptedModem modem("/dev/scripted12");
        std::atomic<bool> refusing{true};
        modem.script = [&](const std::string &command, std::string &answer) {
            if (command.rfind("AT+CMGS=", 0) != 0 || !refusing)
                return false;
            answer = "\r\n" + final.toStdString() + "\r\n";
            return true;
        };
        sms::ModemPool pool(configFor({modem.device()}), 9600);
        QVERIFY(pool.connect());
        Caller caller{pool, {}, {}};
        const sms::ModemPool::Sent refused = caller.sent();
        QCOMPARE(int(refused.result), int(sms::Handover::Refused));
        QCOMPARE(refused.refusal, code);
        QCOMPARE(refused.deviceNumber, 0);
        refusing = false;
        const sms::ModemPool::Sent sent = caller.sent();
        QCOMPARE(int(sent.result), int(sms::Handover::Sent));
        QCOMPARE(sent.refusal, -1);
    }

    void anAbsentDeviceIsLookedForEveryBeat()
    {
        ScriptedModem fine("/dev/scripted3");
        ScriptedModem late("/dev/scripted4");
        late.setPresent(false);
        sms::ModemPool pool(configFor({fine.device(), late.device()}), 9600);
        QVERIFY(pool.connect());
        QCOMPARE(pool.ready(), 1);
        QTest::qWait(2600);
        QVERIFY2(late.openAttempts() >= 4, qPrintable(QString::number(late.openAttempts())));
        late.setPresent(true);
        QTRY_COMPARE_WITH_TIMEOUT(pool.ready(), 2, 1500);
    }
};

QTEST_GUILESS_MAIN(TestModemStore)
#include "tst_modemstore.moc"
