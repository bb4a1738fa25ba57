#include "sms/LibraryFiles.h"
#include "sms/ModemPool.h"
#include "sms/SmsPdu.h"
#include "tests/support/ScriptedModem.h"

#include <QElapsedTimer>
#include <QtTest>

#include <atomic>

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
    bool send(const std::string &number = "13800000001")
    {
        const auto pdu = sms::encodeSubmit(std::u16string(number.begin(), number.end()), u"hi", true);
        const std::atomic<bool> stop{false};
        return pool.send(number, *pdu, stop).result == sms::Handover::Sent;
    }
};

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
