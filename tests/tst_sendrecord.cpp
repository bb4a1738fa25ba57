#include "platform/core/Failure.h"
#include "platform/sqlite/Database.h"
#include "sender/record/SendJournal.h"
#include "sender/record/SendRecord.h"
#include "tests/support/SendJournalRows.h"
#include "tests/support/SendLogLines.h"
#include "tests/support/TestFiles.h"

#include <QtTest>

namespace {

constexpr qint64 kDay = 24LL * 60 * 60 * 1000;

// The journals earlier versions wrote: the first layout, and the one with
// the modem of each send.
const char *const kFirstLayout = "CREATE TABLE runs (id INTEGER PRIMARY KEY, channel TEXT NOT NULL, text TEXT NOT NULL,"
                                 " started INTEGER NOT NULL);"
                                 "CREATE INDEX runs_by_text ON runs(text);"
                                 "CREATE TABLE numbers (run INTEGER NOT NULL REFERENCES runs(id) ON DELETE CASCADE,"
                                 " position INTEGER NOT NULL, number TEXT NOT NULL, state INTEGER NOT NULL,"
                                 " reason TEXT NOT NULL DEFAULT '', at INTEGER NOT NULL, logged INTEGER NOT NULL DEFAULT 0,"
                                 " PRIMARY KEY (run, position)) WITHOUT ROWID;"
                                 "CREATE INDEX numbers_unlogged ON numbers(logged) WHERE logged = 0;";

QString journalPath(const QTemporaryDir &folder)
{
    return QDir(folder.path()).filePath(SendJournal::kFileName);
}

// The journal's files: the file, its write-ahead log and that log's index.
const char *const kJournalFiles[] = {"", "-wal", "-shm"};

// The journal's files, as they are now.
QMap<QString, QByteArray> journalFiles(const QTemporaryDir &folder, const QString &name = SendJournal::kFileName)
{
    QMap<QString, QByteArray> files;
    for (const char *suffix : kJournalFiles) {
        const QString path = QDir(folder.path()).filePath(name + QLatin1String(suffix));
        if (QFileInfo::exists(path))
            files.insert(QLatin1String(suffix), readAll(path));
    }
    return files;
}

// The journal's files as a comparison takes them: the write-ahead log's
// index without its header, which every reader of the journal updates (its
// read marks and counters) and SQLite rebuilds from the log when needed.
QMap<QString, QByteArray> asFound(QMap<QString, QByteArray> files)
{
    constexpr int kIndexHeaderBytes = 136;
    QByteArray &index = files[QStringLiteral("-shm")];
    index.replace(0, qMin<qsizetype>(kIndexHeaderBytes, index.size()), QByteArray());
    return files;
}

// The send log's last two columns of each line: 批次 and 序号.
QStringList logKeys(const QString &path)
{
    QStringList keys;
    for (const QStringList &fields : SendLog::fieldsOf(readAll(path)))
        keys << fields.value(6) + QLatin1Char(':') + fields.value(7);
    return keys;
}

} // namespace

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
            const SendRecord::Run run = record.startRun(kModemChannel, QStringLiteral("通知"), {"1", "2", "3"});
            record.sending(run, 0);
            record.outcome(run, 0, SendOutcome::sent());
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
                record.startRun(kModemChannel, QStringLiteral("x"), {"1", "2"});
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
            const SendRecord::Run run = record.startRun(kModemChannel, QStringLiteral("x"), {"1", "2"});
            record.sending(run, 0);
            record.outcome(run, 0, SendOutcome::failed(QStringLiteral("网络拒绝 (+CMS ERROR: 500)")));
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
        const SendRecord::Run run = record.startRun(kModemChannel, QStringLiteral("会员日"), {"1", "2", "3", "4", " 5 ", "6"});
        const SendState states[] = {SendState::Sent,    SendState::Failed, SendState::Unknown,
                                    SendState::NotSent, SendState::Sent,   SendState::Sending};
        for (int i = 0; i < 6; ++i) {
            if (states[i] == SendState::Sending)
                record.sending(run, i);
            else
                record.outcome(run, i, SendOutcome{states[i], QStringLiteral("r")});
        }
        const SendRecord::Run web =
            record.startRun(kWebChannel, QStringLiteral("别的"), {"7"}, SendJournal::Take::All, SendState::Sending);
        record.outcomeOfAll(web, SendOutcome::sent(QStringLiteral("已提交: 1234")));

        const SendRecord::Earlier earlier = record.earlier(QStringLiteral("会员日"), {"9", "1", "2", "3", "4", "5", "6", "7"});
        QCOMPARE(earlier.already, 4); // 1, 3, 5 (blanks aside) and 6
        QCOMPARE(earlier.held, 1);    // 6, still being sent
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
            const qint64 old = journal.startRun(kModemChannel, QStringLiteral("x"), {"1"}, SendState::Queued, now - 31 * day).run;
            journal.setState({old, 0}, SendState::Sent, QStringLiteral("已发送"), now - 31 * day);
            journal.closeRun(old, now - 31 * day);
            const qint64 ancient =
                journal.startRun(kModemChannel, QStringLiteral("x"), {"2"}, SendState::Queued, now - 91 * day).run;
            journal.setState({ancient, 0}, SendState::Sent, QStringLiteral("已发送"), now - 91 * day);
            journal.closeRun(ancient, now - 91 * day);
            QCOMPARE(journal.taken(QStringLiteral("x"), now - 30 * day).size(), 0);
            QCOMPARE(journal.taken(QStringLiteral("x"), now - 100 * day).size(), 2);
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
        const SendRecord::Run run =
            record.startRun(kWebChannel, QStringLiteral("通知"), numbers, SendJournal::Take::All, SendState::Sending);
        record.outcomeOfAll(run, SendOutcome::sent(QStringLiteral("已提交: 1234")));
        qInfo("21,667 numbers recorded both ways in %lld ms", timer.elapsed());
        QCOMPARE(sendLogLines(record.logFilePath()).size(), 21667);
        QCOMPARE(record.earlier(QStringLiteral("通知"), numbers).already, 21667);
    }

    // Numbers a run holds (queued, or being sent) count as taken for the
    // same text, on either channel: the guard counts them, and a run that
    // starts with the rest leaves them out in the same transaction.
    void numbersHeldByARunAreTaken_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("modem, then web") << kModemChannel << kWebChannel;
        QTest::newRow("web, then modem") << kWebChannel << kModemChannel;
        QTest::newRow("two modem runs") << kModemChannel << kModemChannel;
        QTest::newRow("two web sends") << kWebChannel << kWebChannel;
    }
    void numbersHeldByARunAreTaken()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QTemporaryDir folder;
        SendRecord record(folder.path());
        record.open();
        const QString text = QStringLiteral("会员日");
        const SendState initial = first == kWebChannel ? SendState::Sending : SendState::Queued;
        const SendRecord::Run run = record.startRun(first, text, {"1", "2", "3", "4", "5", "6"}, SendJournal::Take::All, initial);
        if (first == kModemChannel) {
            for (int i = 0; i < 2; ++i) {
                record.sending(run, i);
                record.outcome(run, i, SendOutcome::sent());
            }
        }
        const QStringList list{"1", "2", "3", "4", "5", "6", "7", " 8 "};
        const SendRecord::Earlier earlier = record.earlier(text, list);
        QCOMPARE(earlier.already, 6);
        QCOMPARE(earlier.held, first == kModemChannel ? 4 : 6);
        QCOMPARE(earlier.rest, (QStringList{"7", " 8 "}));
        const SendState then = second == kWebChannel ? SendState::Sending : SendState::Queued;
        const SendRecord::Run rest = record.startRun(second, text, list, SendJournal::Take::Rest, then);
        QCOMPARE(rest.numbers, (QStringList{"7", "8"}));
        QCOMPARE(rest.leftOut, 6);
        // 否 sends to all, as the operator chose.
        QCOMPARE(record.startRun(second, text, list, SendJournal::Take::All, then).numbers.size(), 8);
        // Another text is free.
        QCOMPARE(record.earlier(QStringLiteral("别的"), list).already, 0);

        // Once the first run is stopped, its numbers not sent are free again.
        if (first == kWebChannel)
            record.outcomeOfAll(run, SendOutcome::failed(QStringLiteral("失败: -1")));
        else
            record.stop(run);
        QTemporaryDir other;
        SendRecord fresh(other.path());
        fresh.open();
        const SendRecord::Run alone = fresh.startRun(first, text, {"1", "2"}, SendJournal::Take::All, initial);
        fresh.stop(alone);
        QCOMPARE(fresh.earlier(text, {"1", "2"}).already, first == kWebChannel ? 2 : 0);
    }

    // Journals of every earlier layout are brought up to this one when
    // opened: nothing of them is lost, a run a crash left is closed, and
    // the states are checked from then on.
    void earlierLayoutsAreBroughtUp_data()
    {
        QTest::addColumn<bool>("withDevice");
        QTest::newRow("the first layout") << false;
        QTest::newRow("with the modem of each send") << true;
    }
    void earlierLayoutsAreBroughtUp()
    {
        QFETCH(bool, withDevice);
        QTemporaryDir folder;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        {
            platform::sqlite::Database db(journalPath(folder));
            db.exec(kFirstLayout);
            if (withDevice)
                db.exec("ALTER TABLE numbers ADD COLUMN device TEXT NOT NULL DEFAULT ''");
            auto run = db.prepare("INSERT INTO runs (id, channel, text, started) VALUES (?1, ?2, ?3, ?4)");
            run.bind(1, 1).bind(2, kModemChannel).bind(3, QStringLiteral("旧的")).bind(4, now - 1000).run();
            run.bind(1, 2).bind(2, kModemChannel).bind(3, QStringLiteral("旧的")).bind(4, now - 500).run();
            auto number = db.prepare("INSERT INTO numbers (run, position, number, state, reason, at, logged)"
                                     " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
            number.bind(1, 1)
                .bind(2, 0)
                .bind(3, QStringLiteral("1"))
                .bind(4, 2)
                .bind(5, QStringLiteral("已发送"))
                .bind(6, now - 900);
            number.bind(7, 1).run();
            // A run a crash left: one number sending, one queued.
            number.bind(1, 2).bind(2, 0).bind(3, QStringLiteral("2")).bind(4, 1).bind(5, QString()).bind(6, now - 400).bind(7, 0);
            number.run();
            number.bind(1, 2).bind(2, 1).bind(3, QStringLiteral("3")).bind(4, 0).bind(5, QString()).bind(6, now - 400).bind(7, 0);
            number.run();
        }
        SendRecord record(folder.path());
        record.open();
        const QList<SendJournalRow> rows = journalRows(folder.path());
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0].state, SendState::Sent);
        QCOMPARE(rows[1].state, SendState::Unknown);
        QCOMPARE(rows[2].state, SendState::NotSent);
        QCOMPARE(record.earlier(QStringLiteral("旧的"), {"1", "2", "3"}).already, 2);
        QCOMPARE(
            sendLogLines(record.logFilePath()),
            (QStringList{QStringLiteral("短信猫,2,\"结果未知,可能已收到\",旧的,"), QStringLiteral("短信猫,3,未发送,旧的,")}));

        platform::sqlite::Database db(journalPath(folder));
        QCOMPARE(db.userVersion(), SendJournal::kLayout);
        auto open = db.prepare("SELECT COUNT(*) FROM runs WHERE closed IS NULL");
        QVERIFY(open.step());
        QCOMPARE(open.integer(0), 0);
        // A state no send can be in is refused by the file itself.
        try {
            db.exec("UPDATE numbers SET state = 9");
            QFAIL("a state outside the known ones was stored");
        } catch (const platform::Failure &failure) {
            QVERIFY2(failure.message().contains(QLatin1String("CHECK")), qPrintable(failure.message()));
        }
    }

    // The layout before the SIMs' budgets: brought up with what it held,
    // and each SIM's handovers are counted from then on.
    void theLayoutBeforeTheSimsIsBroughtUp()
    {
        QTemporaryDir folder;
        qint64 id = 0;
        {
            SendRecord record(folder.path());
            record.open();
            const SendRecord::Run run = record.startRun(kModemChannel, QStringLiteral("旧的"), {"1", "2"});
            id = run.id;
            record.sending(run, 0);
            record.outcome(run, 0, SendOutcome::sent(), QStringLiteral("/dev/ttyUSB0"), 7);
            record.stop(run);
        }
        {
            // As the version before wrote it.
            platform::sqlite::Database db(journalPath(folder));
            db.exec("DROP TABLE handed;"
                    "ALTER TABLE numbers DROP COLUMN sim;"
                    "ALTER TABLE runs DROP COLUMN waiting;");
            db.setUserVersion(5);
        }
        SendRecord record(folder.path());
        record.open();
        QCOMPARE(platform::sqlite::Database(journalPath(folder)).userVersion(), SendJournal::kLayout);
        const QList<SendJournalRow> rows = journalRows(folder.path());
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].state, SendState::Sent);
        QCOMPARE(rows[1].state, SendState::NotSent);
        QCOMPARE(record.handedWithin(kDay).size(), 0);
        QVERIFY(!record.unfinished());
        QCOMPARE(record.earlier(QStringLiteral("旧的"), {"1", "2"}).already, 1);
        const SendRecord::Run next = record.startRun(kModemChannel, QStringLiteral("新的"), {"3"});
        record.sending(next, 0);
        record.outcome(next, 0, SendOutcome::sent(), QStringLiteral("/dev/ttyUSB0"), 8, QStringLiteral("460001234567890"), true);
        const QList<SendJournal::Handed> handed = record.handedWithin(kDay);
        QCOMPARE(handed.size(), 1);
        QCOMPARE(handed[0].sim, QStringLiteral("460001234567890"));
        QVERIFY(id > 0);
    }

    // What each SIM handed to the network counts for its budgets within
    // the window asked, across a restart; a send it did not hand over
    // counts for none.
    void eachSimsHandoversAreCounted()
    {
        QTemporaryDir folder;
        qint64 clock = QDateTime(QDate(2027, 1, 4), QTime(10, 0)).toMSecsSinceEpoch();
        {
            SendRecord record(folder.path());
            record.setClockForTesting([&clock] { return clock; });
            record.open();
            const SendRecord::Run run = record.startRun(kModemChannel, QStringLiteral("x"), {"1", "2", "3", "4"});
            const QString a = QStringLiteral("460000000000001");
            const QString b = QStringLiteral("460000000000002");
            const struct
            {
                QString sim;
                bool handed;
                SendOutcome outcome;
            } sends[] = {{a, true, SendOutcome::sent()},
                         {b, true, SendOutcome::unknown()},
                         {a, true, SendOutcome::failed(QStringLiteral("网络拒绝 (+CMS ERROR: 21)"))},
                         {a, false, SendOutcome::failed(QStringLiteral("短信猫没有响应,请检查后重新连接"))}};
            for (int i = 0; i < 4; ++i) {
                clock += 10 * 60 * 1000;
                record.sending(run, i);
                record.outcome(run, i, sends[i].outcome, QStringLiteral("/dev/ttyUSB0"), -1, sends[i].sim, sends[i].handed);
            }
        }
        SendRecord record(folder.path());
        record.setClockForTesting([&clock] { return clock; });
        record.open();
        const auto counts = [&record](qint64 ms) {
            QMap<QString, int> counts;
            for (const SendJournal::Handed &h : record.handedWithin(ms))
                ++counts[h.sim.right(1)];
            return counts;
        };
        QCOMPARE(counts(kDay), (QMap<QString, int>{{"1", 2}, {"2", 1}}));
        clock += 35 * 60 * 1000; // 10:40 -> 11:15: the first one is more than an hour old
        QCOMPARE(counts(60 * 60 * 1000), (QMap<QString, int>{{"1", 1}, {"2", 1}}));
        // The journal says which SIM sent each number.
        platform::sqlite::Database db(journalPath(folder));
        auto sims = db.prepare("SELECT sim FROM numbers ORDER BY position");
        QStringList perNumber;
        while (sims.step())
            perNumber << sims.text(0).right(1);
        QCOMPARE(perNumber, (QStringList{"1", "2", "1", "1"}));
    }

    // A crash while a number was sending: the network may have counted it
    // on any of the modems' SIMs, so at the next start it counts for each
    // SIM the journal knows, from then on; a web send counts for none.
    void aNumberSendingAtACrashCountsForEachSim()
    {
        QTemporaryDir folder;
        qint64 clock = QDateTime(QDate(2027, 1, 4), QTime(10, 0)).toMSecsSinceEpoch();
        const QString a = QStringLiteral("460000000000001");
        const QString b = QStringLiteral("460000000000002");
        {
            SendRecord record(folder.path());
            record.setClockForTesting([&clock] { return clock; });
            record.open();
            const SendRecord::Run run = record.startRun(kModemChannel, QStringLiteral("x"), {"1", "2", "3", "4"});
            record.sending(run, 0);
            record.outcome(run, 0, SendOutcome::sent(), QStringLiteral("/dev/ttyUSB0"), -1, a, true);
            record.sending(run, 1);
            record.outcome(run, 1, SendOutcome::sent(), QStringLiteral("/dev/ttyUSB1"), -1, b, true);
            record.sending(run, 2);
            const SendRecord::Run web = record.startRun(kWebChannel, QStringLiteral("y"), {"5"});
            record.sending(web, 0);
        }
        clock += 60 * 1000;
        for (int start = 0; start < 2; ++start) {
            // Opened again, it is not counted again.
            SendRecord record(folder.path());
            record.setClockForTesting([&clock] { return clock; });
            record.open();
            QMap<QString, int> counts;
            qint64 latest = 0;
            for (const SendJournal::Handed &h : record.handedWithin(kDay)) {
                ++counts[h.sim];
                latest = qMax(latest, h.at);
            }
            QCOMPARE(counts, (QMap<QString, int>{{a, 2}, {b, 2}}));
            QCOMPARE(latest, QDateTime(QDate(2027, 1, 4), QTime(10, 1)).toMSecsSinceEpoch());
        }
    }

    // A number the network refused for its SIM goes back to the queue,
    // once: it is sent again, and the log has a line for each outcome,
    // also when the second was not yet written at a crash.
    void aRequeuedNumberHasALineForEachOutcome()
    {
        QTemporaryDir folder;
        {
            SendRecord record(folder.path());
            record.open();
            const SendRecord::Run run = record.startRun(kModemChannel, QStringLiteral("x"), {"1"});
            record.sending(run, 0);
            record.outcome(run, 0, SendOutcome::failed(QStringLiteral("网络拒绝 (+CMS ERROR: 21)")), QStringLiteral("/dev/a"), -1,
                           QStringLiteral("sim-a"), true);
            QVERIFY(record.requeue(run, 0));
            QVERIFY(!record.requeue(run, 0)); // queued now: not failed
            QCOMPARE(journalRows(folder.path()).at(0).state, SendState::Queued);
            QCOMPARE(record.sending(run, 0), SendRecord::Go::Send);
            record.outcome(run, 0, SendOutcome::sent(), QStringLiteral("/dev/b"), -1, QStringLiteral("sim-b"), true);
            record.finish(run);
        }
        const QString log = QDir(folder.path()).filePath(SendLog::kFileName);
        const QStringList both{QStringLiteral("短信猫,1,网络拒绝 (+CMS ERROR: 21),x,/dev/a"),
                               QStringLiteral("短信猫,1,已发送,x,/dev/b")};
        QCOMPARE(sendLogLines(log), both);
        // The second line lost at a crash, the journal not told: written at
        // the next start, although the same run and place is in the log.
        QByteArray bytes = readAll(log);
        bytes.truncate(bytes.lastIndexOf("\r\n", bytes.size() - 3) + 2);
        writeAll(log, bytes);
        platform::sqlite::Database(journalPath(folder)).exec("UPDATE numbers SET logged = 0");
        SendRecord record(folder.path());
        record.open();
        QCOMPARE(sendLogLines(log), both);
    }

    // A run that waited for a budget or the sending hours when it ended,
    // stopped or by a crash, is offered once: its numbers never tried,
    // without those left out at their members' wish.
    void aRunClosedWhileItWaitedIsOfferedOnce_data()
    {
        QTest::addColumn<bool>("crash");
        QTest::addColumn<bool>("waitedAtTheEnd");
        QTest::newRow("closed while it waited") << false << true;
        QTest::newRow("a crash while it waited") << true << true;
        QTest::newRow("stopped while it sent") << false << false;
    }
    void aRunClosedWhileItWaitedIsOfferedOnce()
    {
        QFETCH(bool, crash);
        QFETCH(bool, waitedAtTheEnd);
        QTemporaryDir folder;
        qint64 id = 0;
        {
            auto record = std::make_unique<SendRecord>(folder.path());
            record->open();
            ReceivedItem optOut;
            optOut.id = 1;
            optOut.device = QStringLiteral("/dev/a");
            optOut.pdu = QStringLiteral("07");
            optOut.kind = ReceivedItem::Kind::Message;
            optOut.sender = QStringLiteral("4");
            optOut.text = QStringLiteral("退订");
            record->keep({optOut});
            const SendRecord::Run run = record->startRun(kModemChannel, QStringLiteral("会员日"), {"1", "2", "3", "4", "5"});
            id = run.id;
            record->sending(run, 0);
            record->outcome(run, 0, SendOutcome::sent());
            record->setWaiting(run, true);
            if (!waitedAtTheEnd)
                record->setWaiting(run, false);
            if (!crash)
                record->stop(run);
        }
        SendRecord record(folder.path());
        record.open();
        const std::optional<SendJournal::Unfinished> unfinished = record.unfinished();
        QCOMPARE(unfinished.has_value(), waitedAtTheEnd);
        if (!unfinished)
            return;
        QCOMPARE(unfinished->run, id);
        QCOMPARE(unfinished->text, QStringLiteral("会员日"));
        QCOMPARE(unfinished->numbers, (QStringList{"2", "3", "5"}));
        record.offered(unfinished->run);
        QVERIFY(!record.unfinished());
    }

    // A journal of a later version is not touched.
    void aJournalOfALaterVersionIsRefused()
    {
        QTemporaryDir folder;
        {
            SendRecord record(folder.path());
            record.open();
        }
        platform::sqlite::Database(journalPath(folder)).setUserVersion(SendJournal::kLayout + 1);
        SendRecord record(folder.path());
        try {
            record.open();
            QFAIL("a journal of a later version was used");
        } catch (const platform::Failure &failure) {
            QVERIFY2(failure.message().contains(QStringLiteral("新版本")), qPrintable(failure.message()));
        }
    }

    // Each line of the send log names the run and the place it comes from,
    // so that a line written before a crash is known again however its
    // text reads now (here the clock moved: its time differs).
    void aLineIsKnownByItsRunAndPlace()
    {
        QTemporaryDir folder;
        qint64 id = 0;
        {
            SendRecord record(folder.path());
            record.open();
            const SendRecord::Run run = record.startRun(kModemChannel, QStringLiteral("x"), {"1", "2"});
            id = run.id;
            record.sending(run, 0);
            record.outcome(run, 0, SendOutcome::sent());
            // The program ends here: the line is written, not yet marked.
        }
        const QString log = QDir(folder.path()).filePath(SendLog::kFileName);
        QCOMPARE(logKeys(log), QStringList{QStringLiteral("%1:1").arg(id)});
        QByteArray bytes = readAll(log);
        const qsizetype lineStart = bytes.lastIndexOf("\r\n", bytes.size() - 3) + 2;
        bytes.replace(lineStart, 4, "1999");
        writeAll(log, bytes);
        SendRecord next(folder.path());
        next.open();
        QCOMPARE(logKeys(log), (QStringList{QStringLiteral("%1:1").arg(id), QStringLiteral("%1:2").arg(id)}));
        QCOMPARE(sendLogLines(log), (QStringList{QStringLiteral("短信猫,1,已发送,x,"), QStringLiteral("短信猫,2,未发送,x,")}));
    }

    // A line that could not be written (the log was in use) is written at
    // the end of the run, not only at the next start.
    void linesNotWrittenAreTriedAtTheEndOfTheRun()
    {
        QTemporaryDir folder;
        SendRecord record(folder.path());
        record.open();
        const QString log = record.logFilePath();
        QVERIFY(QDir(folder.path()).mkdir(SendLog::kFileName)); // in the way of the file
        const SendRecord::Run run = record.startRun(kModemChannel, QStringLiteral("x"), {"1", "2"});
        record.sending(run, 0);
        record.outcome(run, 0, SendOutcome::sent());
        QVERIFY(QDir(folder.path()).rmdir(SendLog::kFileName));
        record.sending(run, 1);
        record.outcome(run, 1, SendOutcome::failed(QStringLiteral("网络拒绝 (+CMS ERROR: 500)")));
        record.finish(run);
        QCOMPARE(sendLogLines(log),
                 (QStringList{QStringLiteral("短信猫,2,网络拒绝 (+CMS ERROR: 500),x,"), QStringLiteral("短信猫,1,已发送,x,")}));
        record.finish(run);
        QCOMPARE(sendLogLines(log).size(), 2);
    }

    // A journal the database cannot read is set aside with its time in the
    // name, a new one is started from what the send log holds of the last
    // 30 days, and the operator is told once, in words.
    void aDamagedJournalIsSetAside_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("not a database") << "garbage";
        QTest::newRow("a copy cut short") << "cut";
        QTest::newRow("pages overwritten") << "pages";
    }
    void aDamagedJournalIsSetAside()
    {
        QFETCH(QString, damage);
        QTemporaryDir folder;
        const qint64 day = 24LL * 60 * 60 * 1000;
        {
            SendRecord record(folder.path());
            record.open();
            QStringList numbers;
            for (int i = 0; i < 400; ++i)
                numbers << QString::number(13900000000LL + i);
            const SendRecord::Run run =
                record.startRun(kWebChannel, QStringLiteral("周末八折"), numbers, SendJournal::Take::All, SendState::Sending);
            record.outcomeOfAll(run, SendOutcome::sent(QStringLiteral("已提交: 1234")));
            record.finish(run);
            const SendRecord::Run modem = record.startRun(kModemChannel, QStringLiteral("=会员日"), {"+8613800000001", "2", "3"});
            const SendOutcome outcomes[] = {SendOutcome::sent(), SendOutcome::unknown(QStringLiteral("no answer")),
                                            SendOutcome::failed(QStringLiteral("网络拒绝"))};
            for (int i = 0; i < 3; ++i) {
                record.sending(modem, i);
                record.outcome(modem, i, outcomes[i]);
            }
            record.finish(modem);
        }
        // Sends of 40 days ago, kept in the file of their month, count no more.
        const QDateTime old = QDateTime::currentDateTime().addMSecs(-40 * day);
        writeAll(QDir(folder.path()).filePath(QStringLiteral("发送记录-%1.csv").arg(old.toString(QStringLiteral("yyyy-MM")))),
                 "\xEF\xBB\xBF时间,通道,号码,结果,短信内容,设备,批次,序号\r\n"
                     + SendLog::lineOf({old, kModemChannel, QStringLiteral("4"), QStringLiteral("已发送"),
                                        QStringLiteral("=会员日"), QString(), 99, 0})
                     + "\r\n");
        const QString path = journalPath(folder);
        QByteArray bytes = readAll(path);
        QVERIFY(bytes.size() > 8192);
        if (damage == QLatin1String("garbage"))
            bytes = QByteArray(bytes.size(), 'x');
        else if (damage == QLatin1String("cut"))
            bytes.truncate(bytes.size() / 2);
        else
            bytes.replace(4096, bytes.size() - 8192, QByteArray(bytes.size() - 8192, '\x5a'));
        writeAll(path, bytes);

        std::optional<SendRecord> record;
        record.emplace(folder.path());
        const SendRecord::Opened opened = record->open();
        QVERIFY2(opened.notice.contains(QStringLiteral("已损坏")), qPrintable(opened.notice));
        QVERIFY2(opened.notice.contains(QStringLiteral("没有丢失")), qPrintable(opened.notice));
        QVERIFY2(!opened.notice.contains(QLatin1String("database"), Qt::CaseInsensitive), qPrintable(opened.notice));
        const QStringList aside = QDir(folder.path()).entryList({QStringLiteral("发送记录-损坏-*.db")});
        QCOMPARE(aside.size(), 1);
        QVERIFY(opened.notice.contains(aside.first()));
        QCOMPARE(readAll(QDir(folder.path()).filePath(aside.first())), bytes);
        // The guard knows what went out: the web send's numbers, the modem's
        // sent and unknown ones; not the refused one, not the old one.
        QCOMPARE(record->earlier(QStringLiteral("周末八折"), {"13900000000", "13900000399", "1"}).already, 2);
        const SendRecord::Earlier modem = record->earlier(QStringLiteral("=会员日"), {"+8613800000001", "2", "3", "4"});
        QCOMPARE(modem.already, 2);
        QCOMPARE(modem.rest, (QStringList{"3", "4"}));
        // Sending goes on, and the log got no line twice.
        const qsizetype lines = sendLogLines(record->logFilePath()).size();
        QCOMPARE(lines, 403);
        const SendRecord::Run run = record->startRun(kModemChannel, QStringLiteral("新的"), {"5"});
        record->sending(run, 0);
        record->outcome(run, 0, SendOutcome::sent());
        QCOMPARE(sendLogLines(record->logFilePath()).size(), lines + 1);
        // Told once.
        record.reset();
        record.emplace(folder.path());
        QCOMPARE(record->open().notice, QString());
    }

    // A journal whose file is damaged is checked before anything is written
    // to it: one of an earlier layout is not brought up first (which would
    // write into the damaged file), it is set aside as it was found.
    void aDamagedJournalIsNotBroughtUpFirst()
    {
        QTemporaryDir folder;
        int rootPage = 0;
        int pageSize = 0;
        {
            platform::sqlite::Database db(journalPath(folder));
            db.exec(kFirstLayout);
            platform::sqlite::Database::Transaction transaction(db);
            auto run = db.prepare("INSERT INTO runs (id, channel, text, started) VALUES (?1, ?2, ?3, ?4)");
            auto number = db.prepare("INSERT INTO numbers (run, position, number, state, reason, at, logged)"
                                     " VALUES (?1, 0, ?2, 2, '已发送', ?3, 1)");
            for (int i = 1; i <= 2000; ++i) {
                run.bind(1, i).bind(2, kModemChannel).bind(3, QStringLiteral("会员日 %1").arg(i)).bind(4, 1000 + i).run();
                number.bind(1, i).bind(2, QString::number(13800000000LL + i)).bind(3, 1000 + i).run();
            }
            transaction.commit();
            auto root = db.prepare("SELECT rootpage FROM sqlite_master WHERE name = 'runs_by_text'");
            QVERIFY(root.step());
            rootPage = static_cast<int>(root.integer(0));
            auto size = db.prepare("PRAGMA page_size");
            QVERIFY(size.step());
            pageSize = static_cast<int>(size.integer(0));
        }
        // The index of the runs' texts overwritten: nothing that brings the
        // layout up reads it.
        const QString path = journalPath(folder);
        QVERIFY(!QFileInfo::exists(path + QStringLiteral("-wal")));
        QByteArray bytes = readAll(path);
        bytes.replace((rootPage - 1) * pageSize, pageSize, QByteArray(pageSize, '\x5a'));
        writeAll(path, bytes);

        SendRecord record(folder.path());
        const SendRecord::Opened opened = record.open();
        QVERIFY2(opened.notice.contains(QStringLiteral("已损坏")), qPrintable(opened.notice));
        const QStringList aside = QDir(folder.path()).entryList({QStringLiteral("发送记录-损坏-*.db")});
        QCOMPARE(aside.size(), 1);
        QVERIFY(readAll(QDir(folder.path()).filePath(aside.first())) == bytes);
        // Nothing was written to it: its write-ahead log is empty.
        QCOMPARE(QFileInfo(QDir(folder.path()).filePath(aside.first() + QStringLiteral("-wal"))).size(), 0);
    }

    // A damaged journal goes aside with its write-ahead log and that log's
    // index (as a power cut leaves them), all of them or none: when one of
    // them cannot be moved, those moved are put back, nothing is lost, the
    // operator is told why, and the next start sets all of them aside.
    void aJournalIsSetAsideWhole_data()
    {
        QTest::addColumn<QString>("blocked"); // the file whose new name is taken
        QTest::newRow("its write-ahead log's index") << "-shm";
        QTest::newRow("its write-ahead log") << "-wal";
        QTest::newRow("the file itself, after its log") << "";
    }
    void aJournalIsSetAsideWhole()
    {
        QFETCH(QString, blocked);
        QTemporaryDir folder;
        const QString path = journalPath(folder);
        QMap<QString, QByteArray> files;
        {
            SendRecord record(folder.path());
            record.open();
            QStringList numbers;
            for (int i = 0; i < 400; ++i)
                numbers << QString::number(13900000000LL + i);
            const SendRecord::Run run =
                record.startRun(kWebChannel, QStringLiteral("周末八折"), numbers, SendJournal::Take::All, SendState::Sending);
            record.outcomeOfAll(run, SendOutcome::sent(QStringLiteral("已提交: 1234")));
            record.finish(run);
        }
        {
            SendRecord record(folder.path());
            record.open();
            const SendRecord::Run run = record.startRun(kModemChannel, QStringLiteral("会员日"), {"13800000001", "2"});
            record.sending(run, 0);
            record.outcome(run, 0, SendOutcome::sent());
            record.sending(run, 1);
            // The power goes: what is on the disk now stays.
            files = journalFiles(folder);
        }
        QCOMPARE(files.keys(), (QStringList{"", "-shm", "-wal"}));
        // And the disk fails: pages of the file overwritten.
        QByteArray &file = files[QString()];
        QVERIFY(file.size() > 8192);
        file.replace(4096, file.size() - 8192, QByteArray(file.size() - 8192, '\x5a'));
        for (auto file = files.cbegin(); file != files.cend(); ++file)
            writeAll(path + file.key(), file.value());

        const qint64 at = QDateTime::currentMSecsSinceEpoch();
        const QString aside =
            QDir(folder.path())
                .filePath(QStringLiteral("发送记录-损坏-%1.db")
                              .arg(QDateTime::fromMSecsSinceEpoch(at).toString(QStringLiteral("yyyyMMdd-HHmmss"))));
        // Something of the operator's is there already under the new name.
        QVERIFY(QDir().mkpath(aside + blocked + QStringLiteral("/照片")));
        {
            SendRecord record(folder.path());
            record.setClockForTesting([at] { return at; });
            try {
                record.open();
                QFAIL("the journal was opened");
            } catch (const platform::Failure &failure) {
                const QString message = failure.message();
                QVERIFY2(message.contains(QStringLiteral("无法改名为 %1: 已有同名的文件").arg(aside + blocked)),
                         qPrintable(message));
                QVERIFY2(message.contains(QStringLiteral("它的文件都还在原处, 没有丢失")), qPrintable(message));
            }
            QVERIFY(asFound(journalFiles(folder)) == asFound(files));
            QCOMPARE(QDir(folder.path()).entryList({QStringLiteral("发送记录-损坏-*")}),
                     QStringList{QFileInfo(aside + blocked).fileName()});
        }
        // Once the name is free, all of it goes aside, as it was.
        QVERIFY(QDir(aside + blocked).removeRecursively());
        SendRecord record(folder.path());
        record.setClockForTesting([at] { return at; });
        QVERIFY(record.open().notice.contains(QFileInfo(aside).fileName()));
        QVERIFY(asFound(journalFiles(folder, QFileInfo(aside).fileName())) == asFound(files));
        QCOMPARE(record.earlier(QStringLiteral("会员日"), {"13800000001"}).already, 1);
    }

    // A member who replies 退订 during a run: a number of theirs that has not
    // been handed over yet is left out of the rest of the run, not sent
    // ("已退订,未发送"); one handed over already keeps its outcome.
    void aMemberWhoRepliesDuringTheRunIsLeftOut()
    {
        QTemporaryDir folder;
        SendRecord record(folder.path());
        record.open();
        const SendRecord::Run run =
            record.startRun(kModemChannel, QStringLiteral("周末八折"), {"13900000001", "13900000002", "13900000003"});
        QCOMPARE(record.sending(run, 0), SendRecord::Go::Send);
        record.outcome(run, 0, SendOutcome::sent(), QStringLiteral("/dev/ttyUSB0"), 7);
        QList<ReceivedItem> replies;
        for (const QString &sender : {QStringLiteral("13900000001"), QStringLiteral("+8613900000003")}) {
            ReceivedItem reply;
            reply.id = static_cast<int>(replies.size()) + 1;
            reply.device = QStringLiteral("/dev/ttyUSB0");
            reply.pdu = sender;
            reply.kind = ReceivedItem::Kind::Message;
            reply.sender = sender;
            reply.text = QStringLiteral("退订");
            replies << reply;
        }
        record.keep(replies);
        QCOMPARE(record.sending(run, 1), SendRecord::Go::Send);
        record.outcome(run, 1, SendOutcome::sent());
        QCOMPARE(record.sending(run, 2), SendRecord::Go::OptedOut);
        record.finish(run);
        const QList<SendJournalRow> rows = journalRows(folder.path());
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0].state, SendState::Sent);
        QCOMPARE(rows[1].state, SendState::Sent);
        QCOMPARE(rows[2].state, SendState::NotSent);
        QCOMPARE(rows[2].reason, QStringLiteral("已退订,未发送"));
        QCOMPARE(sendLogLines(record.logFilePath()),
                 (QStringList{QStringLiteral("短信猫,13900000001,已发送,周末八折,/dev/ttyUSB0"),
                              QStringLiteral("短信猫,13900000002,已发送,周末八折,"),
                              QStringLiteral("短信猫,13900000003,\"已退订,未发送\",周末八折,")}));
    }

    // Numbers that asked to be left out are not sent: the run has them as
    // not sent, their lines say why, and the guard counts them as neither.
    void optedOutNumbersAreLeftOut()
    {
        QTemporaryDir folder;
        SendRecord record(folder.path());
        record.open();
        ReceivedItem reply;
        reply.id = 1;
        reply.device = QStringLiteral("/dev/ttyUSB0");
        reply.pdu = QStringLiteral("01");
        reply.kind = ReceivedItem::Kind::Message;
        reply.sender = QStringLiteral("+8613900000002");
        reply.text = QStringLiteral("回复TD退订");
        record.keep({reply});
        const SendRecord::Earlier earlier = record.earlier(QStringLiteral("x"), {"13900000001", "13900000002"});
        QCOMPARE(earlier.optedOut, 1);
        QCOMPARE(earlier.rest, QStringList{"13900000001"});
        const SendRecord::Run run = record.startRun(kWebChannel, QStringLiteral("x"), {"13900000001", " 8613900000002"},
                                                    SendJournal::Take::Rest, SendState::Sending);
        QCOMPARE(run.numbers, QStringList{"13900000001"});
        QCOMPARE(run.optedOut, 1);
        QCOMPARE(sendLogLines(record.logFilePath()), QStringList{QStringLiteral("网站,8613900000002,\"已退订,未发送\",x,")});
    }
};

QTEST_GUILESS_MAIN(TestSendRecord)
#include "tst_sendrecord.moc"
